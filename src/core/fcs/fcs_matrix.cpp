#include "core/fcs/fcs_matrix.h"

#include <algorithm>

namespace vortalis {

TNSingleMatrix::TNSingleMatrix(const TNSingleMatrix& other) { *this = other; }

TNSingleMatrix& TNSingleMatrix::operator=(const TNSingleMatrix& other) {
  if (this == &other) return *this;
  fSamples = other.fSamples;
  fOwned.assign(other.fColumns.size(), {});
  fColumns.assign(other.fColumns.size(), {});
  for (std::size_t f = 0; f < fColumns.size(); ++f) {
    fOwned[f].assign(other.fColumns[f].begin(), other.fColumns[f].end());
    fColumns[f] = fOwned[f];
  }
  return *this;
}

void TNSingleMatrix::Init(std::size_t samples, std::size_t features, const TStorage& storage) {
  fSamples = samples;
  fOwned.clear();
  fColumns.assign(features, {});
  if (!storage) fOwned.resize(features);
  for (std::size_t f = 0; f < features; ++f) {
    if (storage) {
      fColumns[f] = {storage(f, samples, features), samples};
    } else {
      AllocateLarge(fOwned[f], samples);
      fColumns[f] = fOwned[f];
    }
  }
}

void TNSingleMatrix::ReleaseColumn(std::size_t feature) {
  fColumns[feature] = {};
  if (feature < fOwned.size()) TUninitVector<float>().swap(fOwned[feature]);
}

void TNSingleMatrix::TruncateSamples(std::size_t samples) {
  if (samples >= fSamples) return;
  fSamples = samples;
  for (std::size_t f = 0; f < fColumns.size(); ++f) {
    if (f < fOwned.size()) {
      fOwned[f].resize(samples);
      fOwned[f].shrink_to_fit();
      fColumns[f] = fOwned[f];
    } else {
      fColumns[f] = fColumns[f].first(std::min(samples, fColumns[f].size()));
    }
  }
}

}  // namespace vortalis
