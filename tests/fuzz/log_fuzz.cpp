// The iQSP log import (both formats), and the FCS file "convert" writes
// from what it read.
#include "core/base/file_input.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  const std::string path = fuzz::WriteInput(data, size, "input.log");
  try {
    if (const auto d = TryOpen(path, 0)) SaveAsFCS(*d, fuzz::OutputPath("converted.fcs"));
  } catch (const EReadError&) {
  }
  return 0;
}
