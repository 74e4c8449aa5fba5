// vortalis-cli fit: bands fitted to the histogram of one parameter, with
// starting windows from the histogram's own populations. One line per band
// "name,centre,width,cv,area,percent", then
// "chi2=...,iterations=...,reduced_chi2=...". A fit that converged but does
// not describe the histogram is printed all the same, with a warning on
// standard error and exit status 3.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/analysis/band_fit.h"
#include "core/analysis/band_list.h"
#include "core/base/histogram.h"
#include "core/base/number_text.h"

namespace vortalis::cli {
namespace {

constexpr int kDefaultBins = 1024;
constexpr int kMaxBins = 1'000'000;
constexpr int kMaxComb = 100;
constexpr int kMaxBaseOrder = 10;
// The bands were fitted but do not describe the histogram.
constexpr int kPoorFitStatus = 3;

int Number(const std::string& token, const std::string& text, int least, int most) {
  const auto n = ParseInteger(text);
  if (!n || *n < least || *n > most)
    throw CliUsageError("--bands: \"" + token + "\" needs a whole number from " + std::to_string(least) + " to " +
                        std::to_string(most));
  return static_cast<int>(*n);
}

// Fills `list` from SPEC; returns the baseline's order, or -1 without one.
int ParseBands(const std::string& spec, TBandList& list) {
  int baseOrder = -1;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = spec.find(',', pos);
    const std::string token = spec.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::size_t colon = token.find(':');
    const std::string kind = token.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : token.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    std::unique_ptr<TBandPars> band;
    if (kind == "gauss" && !hasArg) {
      band = std::make_unique<TGaussBand>();
    } else if (kind == "loggauss" && !hasArg) {
      band = std::make_unique<TLogGaussBand>();
    } else if (kind == "flattop" && !hasArg) {
      band = std::make_unique<TFlatTopBand>();
    } else if (kind == "mixture" && !hasArg) {
      band = std::make_unique<TGaussMixture>();
    } else if (kind == "comb" && hasArg) {
      auto comb = std::make_unique<TMultiGBand>();
      comb->SetGCount(Number(token, arg, 2, kMaxComb));
      band = std::move(comb);
    } else if (kind == "baseline" && hasArg) {
      if (baseOrder >= 0) throw CliUsageError("--bands: only one baseline");
      baseOrder = Number(token, arg, 0, kMaxBaseOrder);
    } else {
      throw CliUsageError("--bands: unknown band \"" + token +
                          "\" (gauss, loggauss, flattop, comb:K, mixture, baseline:ORDER)");
    }
    if (band) {
      band->Name = kind + std::to_string(list.Count() + 1);
      list.Add(std::move(band));
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (list.Count() == 0) throw CliUsageError("--bands: at least one band besides the baseline");
  return baseOrder;
}

std::string Short(double v) { return FormatShortest(static_cast<float>(v)); }

int RunFit(const CliArgs& given) {
  CliArgs args = given;
  const auto range = TakeNumberPair(args, "--range");
  CliArgReader reader(args);
  const auto param = reader.Option("--param");
  if (!param) throw CliUsageError("--param is required");
  const auto spec = reader.Option("--bands");
  if (!spec) throw CliUsageError("--bands is required");
  const int dataSet = TakeDataSet(reader);
  const int bins = WholeNumberOption(reader.Option("--bins"), kDefaultBins, 3, kMaxBins, "--bins");
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (range && !(range->first < range->second)) throw CliUsageError("--range needs LO below HI");
  TBandList list;
  const int baseOrder = ParseBands(*spec, list);
  list.Base().SetEnabled(baseOrder >= 0);

  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  const int p = FindParameter(*data, *param);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(data->Getevents()));
  for (int e = 0; e < data->Getevents(); ++e) {
    const double v = data->At(e, p);
    if (!range || (v >= range->first && v <= range->second)) values.push_back(v);
  }
  if (values.empty()) throw std::runtime_error(std::string("no events to fit") + (range ? " in the range" : ""));

  const Histogram h(values, bins);
  const auto X = h.Xvalue();
  const auto Y = h.Yvalue();
  if (!FitWithAutomaticStart(list, X, Y, baseOrder >= 0 ? baseOrder : 0))
    throw std::runtime_error("the fit did not converge: " + list.LastError);
  if (list.LastPasses > kHisqLastPass)
    throw std::runtime_error("the fit did not converge: it was still changing after " +
                             std::to_string(list.LastPasses) + " passes");

  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    const TBandPars& band = list[i];
    out += CsvField(band.Name) + ',' + Short(band.GetPosition()) + ',' + Short(std::sqrt(band.PeakVariance())) + ',' +
           FormatFixed(band.CV(), 1) + ',' + Short(band.Area()) + ',' + FormatFixed(list.AreaPercent(i), 1) + '\n';
  }
  const TFitJudgement judged = JudgeFit(list, X, Y);
  out += "chi2=" + Short(judged.chi2) + ",iterations=" + std::to_string(list.LastPasses) +
         ",reduced_chi2=" + Short(judged.reducedChi2) + '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!judged.poor) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", judged.Warning().c_str());
  return kPoorFitStatus;
}

const CliCommand reg{"fit",
                     std::string("fit FILE --param NAME|INDEX --bands SPEC [--bins B] [--range LO HI] [--dataset N] ") +
                         kTextFormatUsage,
                     RunFit};

}  // namespace
}  // namespace vortalis::cli
