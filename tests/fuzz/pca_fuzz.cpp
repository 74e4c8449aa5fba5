// ".pca" filter files, and the filter that was read applied to an event.
#include <stdexcept>
#include <vector>

#include "core/analysis/pca_filter.h"
#include "core/base/file_input.h"
#include "core/data/data_filter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  std::unique_ptr<TDataFilter> filter;
  try {
    filter = LoadPcaFile(fuzz::WriteInput(data, size, "filter.pca"));
  } catch (const EReadError&) {
    return 0;
  }
  if (!filter) return 0;
  const std::vector<double> event(16, 1.5);
  (void)filter->Pass(event);
  SavePcaFile(*filter, fuzz::OutputPath("again.pca"));
  const auto again = LoadPcaFile(fuzz::OutputPath("again.pca"));
  if (again->Evects() != filter->Evects() || again->Indices() != filter->Indices()) __builtin_trap();
  return 0;
}
