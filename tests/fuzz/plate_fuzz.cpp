// The plate readers: the plate record, the cell-info and disabled-wells
// records, the concentration record and text, the disabled and standard
// wells texts and an imported well table. The first input byte picks the
// reader; what was read is then used as the plate window uses it.
#include <stdexcept>
#include <string>

#include "core/base/binary_stream.h"
#include "core/plates/plate_grid.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string text(rest.begin(), rest.end());
  TNWellPlate plate;
  plate.SetPlateType(TPlateType::pt96);
  try {
    TBinaryReader r(rest);
    switch (data[0] % 8) {
      case 0: plate.LoadFromStream(r); break;
      case 1: plate.LoadCellInfo(r); break;
      case 2: plate.DisabledFromStream(r); break;
      case 3: plate.ConFromStream(r); break;
      case 4: plate.ReadConText(text); break;
      case 5: plate.ReadDisabledText(text); break;
      case 6: plate.ReadStandardText(text); break;
      default: plate.ImportWellTable(text); break;
    }
  } catch (const EStreamReadError&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  plate.SetConcentrations();
  (void)plate.GetSelectedList();
  (void)plate.CsvText();
  (void)plate.WellTable();
  (void)plate.ConText();
  (void)plate.DisabledText();
  return 0;
}
