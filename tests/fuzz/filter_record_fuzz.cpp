// The stream record of a PCA filter, and the filter passed over one event.
#include <vector>

#include "core/base/binary_stream.h"
#include "core/data/data_filter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  try {
    TBinaryReader r({data, size});
    const auto filter = TDataFilter::LoadFromStream(r);
    const std::vector<double> event{1.5, -2, 0, 7, 1e6, 3};
    const auto passed = filter->Pass(event);
    filter->Expand(passed, static_cast<int>(event.size()));
  } catch (const EStreamReadError&) {
  }
  return 0;
}
