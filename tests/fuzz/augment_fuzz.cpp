// Augment side files (extra parameters of an FCS file).
#include "core/base/binary_stream.h"
#include "core/fcs/fcs_augment.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  const std::string path = fuzz::WriteInput(data, size, "input.aug");
  try {
    const TAugment augment(path);
    for (int p = 0; p < augment.ParCount(); ++p) augment.Value(p, augment.GetSampleCount());
  } catch (const EStreamReadError&) {
  }
  return 0;
}
