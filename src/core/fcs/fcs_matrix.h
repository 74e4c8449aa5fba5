#pragma once
// The single-precision samples x features table of a data set, one block per
// feature, so that one parameter's values are contiguous and a parameter
// whose values have been taken elsewhere can give its memory back at once.
// The blocks are the matrix's own, or memory its caller lends it (see
// TFCSReadOptions::columnStorage).
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/base/large_memory.h"

namespace vortalis {

class TNSingleMatrix {
 public:
  // Where feature f's `samples` values go (of `features` in all).
  using TStorage = std::function<float*(std::size_t feature, std::size_t samples, std::size_t features)>;

  TNSingleMatrix() = default;
  // A copy always holds its values in blocks of its own.
  TNSingleMatrix(const TNSingleMatrix& other);
  TNSingleMatrix& operator=(const TNSingleMatrix& other);
  TNSingleMatrix(TNSingleMatrix&&) noexcept = default;
  TNSingleMatrix& operator=(TNSingleMatrix&&) noexcept = default;

  // Sets the size; the values are left unwritten for the caller to fill, in
  // blocks of the matrix's own or, with `storage`, where it says.
  void Init(std::size_t samples, std::size_t features, const TStorage& storage = {});
  std::size_t SampleCount() const { return fSamples; }
  std::size_t FeatureCount() const { return fColumns.size(); }

  float Get(std::size_t sample, std::size_t feature) const { return fColumns[feature][sample]; }
  void Set(std::size_t sample, std::size_t feature, float value) { fColumns[feature][sample] = value; }

  // One feature's values (empty once released).
  std::span<float> Column(std::size_t feature) { return fColumns[feature]; }
  std::span<const float> Column(std::size_t feature) const { return fColumns[feature]; }
  // Lets go of one feature's values (freeing them when they are the
  // matrix's own); the feature stays counted.
  void ReleaseColumn(std::size_t feature);
  // Keeps the first `samples` samples (fewer events were read than planned).
  void TruncateSamples(std::size_t samples);

 private:
  std::size_t fSamples = 0;
  std::vector<TUninitVector<float>> fOwned;  // empty for lent storage
  std::vector<std::span<float>> fColumns;
};

}  // namespace vortalis
