// The stream record of a band list (every band class, mixtures nested in
// mixtures), and a fit of what was read on a small histogram.
#include <vector>

#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  try {
    TBinaryReader r({data, size});
    TBandList list;
    list.LoadFromStream(r);
    std::vector<double> x(64), y(64);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<double>(i);
      y[i] = static_cast<double>((i * 37) % 11);
    }
    list.Fit(x, y);
  } catch (const EStreamReadError&) {
  }
  return 0;
}
