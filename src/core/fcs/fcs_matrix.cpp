#include "core/fcs/fcs_matrix.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/large_memory.h"

namespace vortalis {

void TNSingleMatrix::Init(std::size_t samples, std::size_t features, bool transposed) {
  fTransposed = transposed;
  fSamples = samples;
  fFeatures = features;
  ResizeLarge(fMat, samples * features);
}

std::span<float> TNSingleMatrix::Column(std::size_t feature) {
  if (!fTransposed) throw std::logic_error("TNSingleMatrix::Column needs the feature-major layout");
  return {fMat.data() + feature * fSamples, fSamples};
}

std::span<const float> TNSingleMatrix::Column(std::size_t feature) const {
  if (!fTransposed) throw std::logic_error("TNSingleMatrix::Column needs the feature-major layout");
  return {fMat.data() + feature * fSamples, fSamples};
}

void TNSingleMatrix::TruncateSamples(std::size_t samples) {
  if (samples >= fSamples) return;
  if (fTransposed) {
    for (std::size_t f = 0; f < fFeatures; ++f)
      std::copy_n(fMat.begin() + static_cast<long>(f * fSamples), samples,
                  fMat.begin() + static_cast<long>(f * samples));
  }
  fSamples = samples;
  fMat.resize(samples * fFeatures);
  fMat.shrink_to_fit();
}

}  // namespace vortalis
