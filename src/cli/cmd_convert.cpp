// vortalis-cli convert: any file the program opens (FCS, iQSP ".log", ".txt"
// table), one data set of it, written as an FCS 3.2 file of 32-bit floats as
// "Save As FCS" writes it: an FCS data set's recorded values under its
// keywords, a log's or a table's values as the data object holds them.
#include <string>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/number_text.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"

namespace vortalis::cli {
namespace {

int RunConvert(const CliArgs& args) {
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const auto outPath = reader.Option("-o");
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (!outPath || outPath->empty()) throw CliUsageError("-o OUT.fcs expected");
  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  SaveAsFCS(*data, *outPath);  // a write error reaches main, which reports it with status 2
  return 0;
}

const CliCommand reg{"convert", std::string("convert FILE [--dataset N] -o OUT.fcs ") + kTextFormatUsage, RunConvert};

}  // namespace
}  // namespace vortalis::cli
