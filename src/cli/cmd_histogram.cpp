// vortalis-cli histogram: the histogram of one parameter's display values,
// one "centre,count" line per bin, optionally followed by the CV between two
// limits.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_command.h"
#include "core/fcs/fcs_reader.h"
#include "core/plots/histogram.h"
#include "core/shell/number_text.h"
#include "core/shell/text_codec.h"

namespace vortalis::cli {
namespace {

constexpr int kDefaultBins = 1024;
constexpr int kMaxBins = 10'000'000;
constexpr int kMaxDataSet = 1'000'000;

// "--cv LO HI" takes two values, which CliArgReader's options do not; the
// three words are removed from `args`.
std::optional<std::pair<double, double>> TakeCvLimits(CliArgs& args) {
  const auto it = std::find(args.begin(), args.end(), std::string("--cv"));
  if (it == args.end()) return std::nullopt;
  if (args.end() - it < 3) throw CliUsageError("--cv needs two values, LO and HI");
  const auto lo = ParseDouble(it[1]);
  const auto hi = ParseDouble(it[2]);
  if (!lo || !hi)
    throw CliUsageError("--cv needs two numbers, not \"" + it[1] + " " + it[2] + "\"");
  args.erase(it, it + 3);
  return std::pair{*lo, *hi};
}

int WholeNumber(const std::optional<std::string>& text, int fallback, int least, int most,
                const char* option) {
  if (!text) return fallback;
  const auto n = ParseInteger(*text);
  if (!n || *n < least || *n > most)
    throw CliUsageError(std::string(option) + " needs a whole number from " +
                        std::to_string(least) + " to " + std::to_string(most) + ", not \"" + *text +
                        "\"");
  return static_cast<int>(*n);
}

// A $PnN name (case-insensitive), else a 0-based index.
int FindParameter(const TDataSet& ds, const std::string& word) {
  for (int i = 0; i < ds.ParCount(); ++i)
    if (SameText(ds.GetParShortName(i), word)) return i;
  if (const auto n = ParseInteger(word); n && *n >= 0 && *n < ds.ParCount())
    return static_cast<int>(*n);
  throw CliUsageError("no parameter \"" + word + "\" (the data set has " +
                      std::to_string(ds.ParCount()) +
                      " parameters, named by $PnN or numbered from 0)");
}

int RunHistogram(const CliArgs& given) {
  CliArgs args = given;
  const auto cv = TakeCvLimits(args);
  CliArgReader reader(args);
  const auto param = reader.Option("--param");
  if (!param) throw CliUsageError("--param is required");
  const int dataSet = WholeNumber(reader.Option("--dataset"), 0, 0, kMaxDataSet, "--dataset");
  const int bins = WholeNumber(reader.Option("--bins"), kDefaultBins, 1, kMaxBins, "--bins");
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");

  TFCSReadOptions options;
  options.dataSet = dataSet;
  const TFCStream stream(files[0], options);
  if (stream.badfile) {
    std::fprintf(stderr, "%s\n", stream.errorText.c_str());
    return 2;
  }
  if (dataSet >= stream.Count()) {
    // The chain of data sets broke before this one: the file is damaged.
    if (!stream.errorText.empty()) {
      std::fprintf(stderr, "%s\n", stream.errorText.c_str());
      return 2;
    }
    throw CliUsageError("--dataset " + std::to_string(dataSet) + ": the file has " +
                        std::to_string(stream.Count()) + " data set(s)");
  }
  TDataSet& ds = *stream.dataset[static_cast<std::size_t>(dataSet)];
  const int p = FindParameter(ds, *param);

  const std::vector<double> table = ds.GetDataMatrixDouble();
  const auto cols = static_cast<std::size_t>(ds.ParCount());
  const std::size_t rows = cols == 0 ? 0 : table.size() / cols;
  std::vector<double> values(rows);
  for (std::size_t r = 0; r < rows; ++r) values[r] = table[r * cols + static_cast<std::size_t>(p)];

  const Thistogram h(values, bins);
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
                     "histogram FILE --param NAME|INDEX [--dataset N] [--bins B] [--cv LO HI]",
                     RunHistogram};

}  // namespace
}  // namespace vortalis::cli
