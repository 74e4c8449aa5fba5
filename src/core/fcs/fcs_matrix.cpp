#include "core/fcs/fcs_matrix.h"

namespace vortalis {

void TNSingleMatrix::Init(std::size_t samples, std::size_t features) {
  fSamples = samples;
  fColumns.clear();
  fColumns.resize(features);
  for (auto& c : fColumns) AllocateLarge(c, samples);
}

void TNSingleMatrix::ReleaseColumn(std::size_t feature) { TUninitVector<float>().swap(fColumns[feature]); }

void TNSingleMatrix::TruncateSamples(std::size_t samples) {
  if (samples >= fSamples) return;
  fSamples = samples;
  for (auto& c : fColumns) {
    c.resize(samples);
    c.shrink_to_fit();
  }
}

}  // namespace vortalis
