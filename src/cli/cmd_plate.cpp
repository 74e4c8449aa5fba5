// vortalis-cli plate: a folder of well files as one plate, and a row per well
// with the events and the mean, median and CV of one parameter.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/analysis/statistics.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/plates/load_plate.h"
#include "core/plates/plate_xlsx.h"
#include "core/plots/projection.h"

namespace vortalis::cli {
namespace {

std::string Number(double v) { return std::isnan(v) ? std::string() : FormatShortest(v); }

// "A01", "B12": the plate-order name of a well.
std::string PaddedWellName(int row, int col) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%02d", 'A' + row, col + 1);
  return name;
}

int RunPlate(const CliArgs& args) {
  CliArgReader reader(args);
  const auto csvOut = reader.Option("--csv");
  const auto xlsxOut = reader.Option("--xlsx");
  const auto param = reader.Option("--param");
  const auto positional = reader.Positional();
  if (positional.size() != 1) throw CliUsageError("one FOLDER expected");

  const TPlateLoad plate = LoadPlate(positional[0]);
  if (const std::string skipped = plate.SkippedMessage(); !skipped.empty())
    std::fprintf(stderr, "%s\n", skipped.c_str());
  if (!plate.data) {
    std::fprintf(stderr, "No well file of %s could be read\n", positional[0].c_str());
    return 2;
  }
  const TData& d = *plate.data;
  const int p = param ? FindParameter(d, *param) : std::max(0, DefaultPlotAxes(d.ParNames(), "", "").x);

  const std::vector<std::string> header{"well", "file", "events", "mean", "median", "cv"};
  std::string csv;
  for (std::size_t i = 0; i < header.size(); ++i) csv += (i ? "," : "") + header[i];
  csv += '\n';
  std::vector<std::vector<TXlsxCell>> sheet;
  sheet.push_back({});
  for (const auto& h : header) sheet.back().push_back({h, {}});
  const TColumn column = d.Column(p);
  for (const TPlateFile& f : plate.files) {
    std::vector<double> values(static_cast<std::size_t>(f.count));
    column.CopyTo(static_cast<std::size_t>(f.first), values.size(), values.data());
    const TChannelStatistics s = ComputeStatistics(values);
    const std::string well = PaddedWellName(f.row, f.col);
    csv += well + ',' + CsvField(f.file) + ',' + std::to_string(f.count) + ',' + Number(s.mean) + ',' +
           Number(s.median) + ',' + Number(s.cv) + '\n';
    const auto num = [](double v) { return std::isnan(v) ? TXlsxCell{} : TXlsxCell{{}, v}; };
    sheet.push_back(
        {{well, {}}, {f.file, {}}, {{}, static_cast<double>(f.count)}, num(s.mean), num(s.median), num(s.cv)});
  }
  if (csvOut)
    WriteFileAtomically(*csvOut,
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
  if (xlsxOut) WriteXlsxTable(*xlsxOut, "Wells", 1, 1, sheet);
  if (!csvOut && !xlsxOut) std::fwrite(csv.data(), 1, csv.size(), stdout);
  return 0;
}

const CliCommand reg{"plate", "plate FOLDER [--csv OUT.csv] [--xlsx OUT.xlsx] [--param NAME|INDEX]", RunPlate};

}  // namespace
}  // namespace vortalis::cli
