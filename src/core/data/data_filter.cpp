#include "core/data/data_filter.h"

#include <algorithm>
#include <cmath>

#include "core/base/binary_stream.h"
#include "core/data/transforms.h"

namespace vortalis {

namespace {
constexpr std::int32_t kFilterVersion = 4;
}

std::vector<double> TDataFilter::Shrink(std::span<const double> values) const {
  if (FIndices.empty()) return {values.begin(), values.end()};
  std::vector<double> out(FIndices.size(), 0.0);
  for (std::size_t i = 0; i < FIndices.size(); ++i) {
    const int k = FIndices[i];
    // A channel the row does not have reads as 0 rather than past the row.
    if (k >= 0 && static_cast<std::size_t>(k) < values.size()) out[i] = values[k];
  }
  return out;
}

std::vector<double> TDataFilter::Expand(std::span<const double> values, int size) const {
  std::vector<double> out(size > 0 ? static_cast<std::size_t>(size) : 0, 0.0);
  // Without a channel list Shrink kept every channel, so every value goes
  // back to its own place.
  if (FIndices.empty()) {
    std::copy_n(values.begin(), std::min(values.size(), out.size()), out.begin());
    return out;
  }
  const std::size_t n = std::min(values.size(), FIndices.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int k = FIndices[i];
    if (k >= 0 && k < size) out[k] = values[i];
  }
  return out;
}

std::vector<double> TDataFilter::Pass(std::span<const double> values) const {
  std::vector<double> v = Shrink(values);
  if (Normalized) {
    double sum = 0;
    for (double value : v) sum += value * value;
    const double norm = std::sqrt(sum);
    if (norm != 0)
      for (double& value : v) value /= norm;
  }
  if (Hyper) {
    HypersphericalRow(v.data(), static_cast<int>(v.size()));
    if (!Includer && !v.empty()) v[0] = 1;
  }
  if (!v.empty() && FMean.size() >= v.size()) {
    if (PCAType == 0) {
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] -= FMean[i];
        // A constant channel (deviation 0) stays centred instead of becoming
        // NaN and spoiling every projection that uses it.
        if (i < FDeviation.size() && FDeviation[i] != 0) v[i] /= FDeviation[i];
      }
    } else if (PCAType == 1) {
      for (std::size_t i = 0; i < v.size(); ++i) v[i] -= FMean[i];
    }
  }
  return v;
}

void TDataFilter::SaveToStream(TBinaryWriter& w) const {
  w.WriteInt32(kFilterVersion);
  w.WriteInt32Array(FIndices);
  w.WriteDoubleArray(FDeviation);
  w.WriteDoubleArray(FMean);
  w.WriteInt32(PCAType);
  w.WriteBool(Hyper);
  w.WriteBool(Includer);
  w.WriteInt32(static_cast<std::int32_t>(Fevects.size()));
  for (const auto& row : Fevects) w.WriteDoubleArray(row);
}

std::unique_ptr<TDataFilter> TDataFilter::LoadFromStream(TBinaryReader& r) {
  const std::size_t at = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version < 1 || version > kFilterVersion)
    TBinaryReader::FailAt(at, "filter record version " + std::to_string(version) + " is unknown");
  auto f = std::make_unique<TDataFilter>();
  if (version < 3) r.ReadDoubleArray();
  f->FIndices = r.ReadInt32Array();
  f->FDeviation = r.ReadDoubleArray();
  f->FMean = r.ReadDoubleArray();
  f->PCAType = r.ReadInt32();
  if (version < 4) r.ReadBool();
  f->Hyper = r.ReadBool();
  f->Includer = r.ReadBool();
  if (version >= 2) {
    // Every row needs at least its own 4-byte count.
    const std::size_t rows = r.ReadCount(4);
    f->Fevects.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) f->Fevects.push_back(r.ReadDoubleArray());
  }
  return f;
}

}  // namespace vortalis
