// The FCS reader: HEADER and TEXT of every data set, the values of all of
// them, their display values, and the data object made from data sets 0 and
// 1. A damaged file may only ever throw the reader's own exception.
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  const std::string path = fuzz::WriteInput(data, size, "input.fcs");
  try {
    TFCSReadOptions headerOnly;
    headerOnly.loadData = false;
    const TFCStream header(path, headerOnly);
    TFCStream stream(path);
    for (const auto& ds : stream.dataset) {
      const std::vector<double> display = ds->GetDataMatrixDouble();
      if (display.size() != ds->data.SampleCount() * ds->data.FeatureCount()) __builtin_trap();
    }
    for (int n = 0; n < 2 && n < stream.Count(); ++n) TryOpen(path, n);
  } catch (const EReadError&) {
  }
  return 0;
}
