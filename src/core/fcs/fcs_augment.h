#pragma once
// An augment side file: extra per-event parameters for an FCS file, kept in
// "INFO/<name>.aug" next to it so that the FCS file need not be rewritten.
// Layout (little-endian): int32 version, int32 parameter count, then per
// parameter its name and descriptor (UTF-16 strings) and its values (an
// array of singles, one per event).
#include <cstddef>
#include <string>
#include <vector>

namespace vortalis {

class TAugment {
 public:
  // Reads the whole file; throws EStreamReadError when it is truncated and
  // std::runtime_error when it cannot be read.
  explicit TAugment(const std::string& filename);

  int ParCount() const { return static_cast<int>(ParNames.size()); }
  // Length of the first parameter's values (0 without parameters).
  std::size_t GetSampleCount() const;
  // Value of parameter `par` for `event`; 0 when the file has none (a file
  // with fewer events than the FCS file).
  float Value(int par, std::size_t event) const;
  void SetParCount(int n);

  std::vector<std::string> ParNames;
  std::vector<std::string> Descriptors;
  std::vector<std::vector<float>> data;
};

}  // namespace vortalis
