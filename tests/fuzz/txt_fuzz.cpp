// The text-table import, all three kinds, and the FCS file "convert" writes
// from what it read. The first byte answers the "File Format" dialog of a
// converter table: delimiters, names in the first row and column, start line;
// its top bit also gives the delimiters and start line to a table with a
// header line, as the command line's options do.
#include "core/base/file_input.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  TFileFormat format;
  format.space = choice & 1;
  format.tab = choice & 2;
  format.comma = choice & 4;
  format.colon = choice & 8;
  format.parameterNames = choice & 16;
  format.eventNames = choice & 32;
  format.startLine = 1 + (choice >> 6);
  format.delimitersChosen = format.startChosen = choice & 128;
  TOpenOptions options;
  options.askTextFormat = [format](const std::string&) { return format; };
  options.tableFormat = format;
  const std::string path = fuzz::WriteInput(data + 1, size - 1, "input.txt");
  try {
    if (const auto d = TryOpen(path, 0, options)) SaveAsFCS(*d, fuzz::OutputPath("converted.fcs"));
  } catch (const EReadError&) {
  }
  return 0;
}
