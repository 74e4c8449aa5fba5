#pragma once
// The single-precision samples x features table of a data set, one block per
// feature, so that one parameter's values are contiguous and a parameter
// whose values have been taken elsewhere can give its memory back at once.
#include <cstddef>
#include <span>
#include <vector>

#include "core/base/large_memory.h"

namespace vortalis {

class TNSingleMatrix {
 public:
  TNSingleMatrix() = default;

  // Sets the size; the values are left unwritten for the caller to fill.
  void Init(std::size_t samples, std::size_t features);
  std::size_t SampleCount() const { return fSamples; }
  std::size_t FeatureCount() const { return fColumns.size(); }

  float Get(std::size_t sample, std::size_t feature) const { return fColumns[feature][sample]; }
  void Set(std::size_t sample, std::size_t feature, float value) { fColumns[feature][sample] = value; }

  // One feature's values (empty once released).
  std::span<float> Column(std::size_t feature) { return fColumns[feature]; }
  std::span<const float> Column(std::size_t feature) const { return fColumns[feature]; }
  // Frees one feature's values; the feature stays counted.
  void ReleaseColumn(std::size_t feature);
  // Keeps the first `samples` samples (fewer events were read than planned).
  void TruncateSamples(std::size_t samples);

 private:
  std::size_t fSamples = 0;
  std::vector<TUninitVector<float>> fColumns;
};

}  // namespace vortalis
