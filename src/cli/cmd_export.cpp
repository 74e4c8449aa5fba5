// vortalis-cli export: the events of one data set as CSV, one line per
// event, each value in the shortest text that reads back to the same number
// or, with --scale-1023, as "Save As CSV" scales it: the integer nearest to
// (v - m) * 1023 / (M - m), m and M the smallest and largest value exported.
// Stored values come straight from an FCS data set; display values are the
// table of the data object the file opens as, which is the only kind a log
// or a text table has. With --compensate the file's linear values are
// compensated (see "Compensate" of the Tools menu).
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/number_text.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"

namespace vortalis::cli {
namespace {

// Stored values of one FCS data set (after $PnE, time merging and augment
// columns), read the way Save As FCS reads them again.
int FcsExport(const std::string& file, int dataSet, TCsvValues values, const std::string& outPath) {
  const auto ds = ReadDataSet(file, dataSet);  // a file it cannot read throws, and main reports it
  const std::size_t rows = ds->data.SampleCount(), cols = ds->data.FeatureCount();
  if (rows == 0) {
    std::fprintf(stderr, "%s\n", NoEventsMessage(file).c_str());
    return 2;
  }
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) names.push_back(ds->GetParShortName(static_cast<int>(j)));
  TCsvOut out(outPath, "\n");
  WriteCsvEvents(
      out, names, rows,
      [&ds](std::size_t e, std::span<double> row) {
        for (std::size_t j = 0; j < row.size(); ++j) row[j] = ds->data.Get(e, j);
      },
      values);
  out.Finish();
  return 0;
}

// A data object's table under its channel names.
int WriteTable(const TData& data, TCsvValues values, const std::string& outPath) {
  TCsvOut out(outPath, "\n");
  WriteCsvEvents(out, data, values);
  out.Finish();
  return 0;
}

int RunExport(const CliArgs& given) {
  CliArgs args = given;
  const auto compensate = TakeCompensate(args);
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const std::string values = reader.Option("--values").value_or("stored");
  if (values != "stored" && values != "display")
    throw CliUsageError("--values is \"stored\" or \"display\", not \"" + values + "\"");
  const TCsvValues csvValues = reader.Flag("--scale-1023") ? TCsvValues::Scale1023 : TCsvValues::AsIs;
  const std::string outPath = reader.Option("-o").value_or("");
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (compensate || values == "display" || ImportKind(files[0]) != TImportKind::Fcs) {
    const auto data = OpenDataObject(files[0], dataSet, format);
    if (!data) return 2;
    return WriteTable(compensate ? *CompensateData(data, *compensate) : *data, csvValues, outPath);
  }
  return FcsExport(files[0], dataSet, csvValues, outPath);
}

const CliCommand reg{"export",
                     std::string("export FILE [--dataset N] [--values stored|display] [--scale-1023] [-o OUT] ") +
                         kCompensateUsage + " " + kTextFormatUsage,
                     RunExport};

}  // namespace
}  // namespace vortalis::cli
