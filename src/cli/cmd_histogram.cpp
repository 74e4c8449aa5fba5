// vortalis-cli histogram: the histogram of one parameter's display values,
// one "centre,count" line per bin, optionally followed by the CV between two
// limits. With --compensate, of the compensated linear values.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/histogram.h"
#include "core/base/number_text.h"
#include "core/io/data_import.h"

namespace vortalis::cli {
namespace {

constexpr int kDefaultBins = 1024;
constexpr int kMaxBins = 10'000'000;

int RunHistogram(const CliArgs& given) {
  CliArgs args = given;
  const auto cv = TakeNumberPair(args, "--cv");
  const auto compensate = TakeCompensate(args);
  CliArgReader reader(args);
  const auto param = reader.Option("--param");
  if (!param) throw CliUsageError("--param is required");
  const int dataSet = TakeDataSet(reader);
  const int bins = WholeNumberOption(reader.Option("--bins"), kDefaultBins, 1, kMaxBins, "--bins");
  const TFileFormat format = TakeTextFormat(reader);
  const TSequenceKind sequence = TakeSequence(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");

  auto data = OpenDataObject(files[0], dataSet, format, sequence);
  if (!data) return 2;
  if (compensate) data = CompensateData(data, *compensate);
  const int p = FindParameter(*data, *param);
  std::vector<double> scratch;
  const Histogram h(data->Column(p).Span(scratch), bins);
  std::string out;
  for (int i = 0; i < h.Count(); ++i) {
    out += FormatShortest(h.Xvalue()[static_cast<std::size_t>(i)]);
    out += ',';
    out += FormatShortest(h.Yvalue()[static_cast<std::size_t>(i)]);
    out += '\n';
  }
  if (cv) out += "CV=" + FormatFixed(100 * h.CV(cv->first, cv->second), 1) + '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const CliCommand reg{"histogram",
                     std::string("histogram FILE|FOLDER --param NAME|INDEX [--dataset N] [--bins B] [--cv LO HI] ") +
                         kCompensateUsage + " " + kSequenceUsage + " " + kTextFormatUsage,
                     RunHistogram};

}  // namespace
}  // namespace vortalis::cli
