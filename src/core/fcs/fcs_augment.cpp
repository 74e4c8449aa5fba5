#include "core/fcs/fcs_augment.h"

#include "core/base/binary_stream.h"

namespace vortalis {

TAugment::TAugment(const std::string& filename) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(filename);
  TBinaryReader r(bytes);
  r.ReadInt32();  // version, not needed to read the layout
  // Every parameter needs at least three 4-byte counts.
  const std::size_t n = r.ReadCount(12);
  SetParCount(static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) {
    ParNames[i] = r.ReadWideString();
    Descriptors[i] = r.ReadWideString();
    data[i] = r.ReadSingleArray();
  }
}

std::size_t TAugment::GetSampleCount() const { return data.empty() ? 0 : data[0].size(); }

float TAugment::Value(int par, std::size_t event) const {
  if (par < 0 || par >= static_cast<int>(data.size())) return 0;
  const auto& values = data[static_cast<std::size_t>(par)];
  return event < values.size() ? values[event] : 0.0f;
}

void TAugment::SetParCount(int n) {
  const auto size = static_cast<std::size_t>(n < 0 ? 0 : n);
  ParNames.resize(size);
  Descriptors.resize(size);
  data.resize(size);
}

}  // namespace vortalis
