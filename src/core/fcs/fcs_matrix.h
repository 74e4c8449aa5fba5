#pragma once
// The single-precision samples x features table of a data set. Stored in one
// contiguous block, sample-major or feature-major; data sets use the
// feature-major layout so that one parameter's values are contiguous.
#include <cstddef>
#include <span>
#include <vector>

namespace vortalis {

class TNSingleMatrix {
 public:
  TNSingleMatrix() = default;

  // Sets the layout and the size, every value 0.
  void Init(std::size_t samples, std::size_t features, bool transposed);
  std::size_t SampleCount() const { return fSamples; }
  std::size_t FeatureCount() const { return fFeatures; }
  bool Transposed() const { return fTransposed; }

  float Get(std::size_t sample, std::size_t feature) const { return fMat[Index(sample, feature)]; }
  void Set(std::size_t sample, std::size_t feature, float value) { fMat[Index(sample, feature)] = value; }

  // One feature's values (feature-major layout only).
  std::span<float> Column(std::size_t feature);
  std::span<const float> Column(std::size_t feature) const;
  // Keeps the first `samples` samples (fewer events were read than planned).
  void TruncateSamples(std::size_t samples);

 private:
  std::size_t Index(std::size_t sample, std::size_t feature) const {
    return fTransposed ? feature * fSamples + sample : sample * fFeatures + feature;
  }

  bool fTransposed = false;
  std::size_t fSamples = 0, fFeatures = 0;
  std::vector<float> fMat;
};

}  // namespace vortalis
