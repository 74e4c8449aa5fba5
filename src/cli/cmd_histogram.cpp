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
#include "cli/cli_data_open.h"
#include "core/io/data_import.h"
#include "core/base/histogram.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"

namespace vortalis::cli {
namespace {

constexpr int kDefaultBins = 1024;
constexpr int kMaxBins = 10'000'000;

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

// A short name or display name (case-insensitive), else a 0-based index.
int FindParameter(const TData& data, const std::string& word) {
  for (int i = 0; i < data.GetCaseSize(); ++i)
    if (SameText(data.Desc(i).pname, word)) return i;
  if (const int i = data.ParIndexByName(word); i >= 0) return i;
  if (const auto n = ParseInteger(word); n && *n >= 0 && *n < data.GetCaseSize()) return static_cast<int>(*n);
  throw CliUsageError("no parameter \"" + word + "\" (the data set has " + std::to_string(data.GetCaseSize()) +
                      " parameters, named by $PnN or numbered from 0)");
}

int RunHistogram(const CliArgs& given) {
  CliArgs args = given;
  const auto cv = TakeCvLimits(args);
  CliArgReader reader(args);
  const auto param = reader.Option("--param");
  if (!param) throw CliUsageError("--param is required");
  const int dataSet = TakeDataSet(reader);
  const int bins = WholeNumber(reader.Option("--bins"), kDefaultBins, 1, kMaxBins, "--bins");
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");

  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  const int p = FindParameter(*data, *param);
  std::vector<double> values(static_cast<std::size_t>(data->Getevents()));
  for (int e = 0; e < data->Getevents(); ++e) values[static_cast<std::size_t>(e)] = data->At(e, p);

  const Histogram h(values, bins);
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
                     std::string("histogram FILE --param NAME|INDEX [--dataset N] [--bins B] [--cv LO HI] ") +
                         kTextFormatUsage,
                     RunHistogram};

}  // namespace
}  // namespace vortalis::cli
