// vortalis-cli demo: writes the demo sample (data/demo.fcs in the source
// tree) that the desktop program opens when it starts without a file. The
// sample is made up: 50,000 events of a blood-like mix (lymphocytes with
// CD4 T, CD8 T and B cells, monocytes, granulocytes, debris) over two
// scatter channels, five fluorescence channels (FL5-A / CD45 shown on a log
// scale) and the time; with --plate, a folder of 96 well files of the same
// kind with shares that vary over the plate. The same program always writes the same bytes: a
// fixed seed, a fixed date and values rounded to two decimals.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "core/fcs/fcs_writer.h"

namespace vortalis::cli {
namespace {

constexpr int kEvents = 50'000;
constexpr int kChannels = 8;
enum { kFsc, kSsc, kCd3, kCd4, kCd8, kCd19, kCd45, kTime };

struct TChannel {
  const char* shortName;
  const char* longName;
};
constexpr std::array<TChannel, kChannels> kNames{{{"FSC-A", ""},
                                                  {"SSC-A", ""},
                                                  {"FL1-A", "CD3"},
                                                  {"FL2-A", "CD4"},
                                                  {"FL3-A", "CD8"},
                                                  {"FL4-A", "CD19"},
                                                  {"FL5-A", "CD45"},
                                                  {"Time", ""}}};

// Mean and spread of each channel but the time; CD45 (log scale) as a
// decimal exponent.
struct TPopulation {
  double share;
  std::array<double, kTime> mean, sd;
};
// FSC, SSC, CD3, CD4, CD8, CD19, log10 CD45
constexpr std::array<TPopulation, 6> kPopulations{{
    {0.33, {300, 110, 620, 560, 40, 30, 3.45}, {28, 14, 70, 60, 18, 15, 0.08}},  // CD4 T cells
    {0.17, {290, 105, 600, 45, 540, 30, 3.45}, {28, 14, 70, 20, 65, 15, 0.08}},  // CD8 T cells
    {0.08, {310, 115, 40, 40, 35, 580, 3.35}, {30, 14, 18, 18, 15, 70, 0.08}},   // B cells
    {0.12, {470, 290, 45, 210, 40, 35, 3.05}, {40, 35, 20, 40, 18, 15, 0.09}},   // monocytes
    {0.24, {560, 640, 35, 40, 30, 30, 2.65}, {55, 70, 15, 18, 15, 15, 0.10}},    // granulocytes
    {0.06, {70, 45, 30, 30, 30, 30, 1.30}, {35, 25, 15, 15, 15, 15, 0.35}},      // debris
}};

// Everything from the 32 random bits of the generator, so that the values do
// not depend on a library's distribution code.
class TRandom {
 public:
  explicit TRandom(std::uint32_t seed) : fGen(seed) {}
  double Uniform() { return (static_cast<double>(fGen()) + 0.5) / 4294967296.0; }
  double Normal() {  // Box-Muller; two statements fix the order of the draws
    const double radius = std::sqrt(-2.0 * std::log(Uniform()));
    return radius * std::cos(6.283185307179586 * Uniform());
  }

 private:
  std::mt19937 fGen;
};

float Cents(double v) { return static_cast<float>(std::round(v * 100.0) / 100.0); }

using TShares = std::array<double, kPopulations.size()>;

// Writes `events` events drawn from the populations with the given shares.
void WriteSample(const std::string& path, int events, const TShares& shares, TRandom& random) {
  std::vector<float> table(static_cast<std::size_t>(events) * kChannels);
  for (int e = 0; e < events; ++e) {
    double pick = random.Uniform();
    std::size_t p = 0;
    while (p + 1 < kPopulations.size() && pick >= shares[p]) pick -= shares[p++];
    const TPopulation& pop = kPopulations[p];
    float* row = &table[static_cast<std::size_t>(e) * kChannels];
    for (int c = 0; c < kTime; ++c) {
      const double v = pop.mean[c] + pop.sd[c] * random.Normal();
      // Scatter has no negative values; fluorescence keeps its spread around 0.
      row[c] = c == kCd45 ? Cents(std::pow(10.0, v)) : Cents(c <= kSsc ? std::fabs(v) : v);
    }
    row[kTime] = Cents(e * 0.012);  // 600 s of acquisition at an even rate
  }

  TFCSWrite w(path, "3.2");
  w.SetValue("$PAR", std::to_string(kChannels));
  // A fixed date keeps the file the same on every run.
  w.SetValue("$DATE", "17-Jan-2024");
  w.SetValue("$BTIM", "10:30:00");
  for (int c = 0; c < kChannels; ++c) {
    w.SetFloatParameter(c + 1, kNames[c].shortName, kNames[c].longName, "1024");
    if (c == kCd45) w.SetValue("$P" + std::to_string(c + 1) + "D", "Logarithmic,4,0.1");
  }
  for (int e = 0; e < events; ++e)
    w.GetRanges(std::span<const float>(&table[static_cast<std::size_t>(e) * kChannels], kChannels));
  w.SetRanges();
  w.BeginData();
  for (int e = 0; e < events; ++e)
    w.WriteData(std::span<const float>(&table[static_cast<std::size_t>(e) * kChannels], kChannels));
  w.EndData(0);
}

// A 96-well plate: "Demo_A01.fcs" ... "Demo_H12.fcs" (the row letter at
// position 6, the column at 7-8). CD4 T cells grow from column 1 to 12 and
// CD8 T cells from row A to H, as a dose response would; the other
// populations share the rest as in the blood sample.
void WritePlate(const std::string& folder) {
  constexpr int kWellEvents = 2'000;
  std::filesystem::create_directories(folder);
  TRandom random(20240118);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) {
      TShares shares{};
      shares[0] = 0.05 + 0.45 * c / 11.0;
      shares[1] = 0.05 + 0.25 * r / 7.0;
      double rest = 0;
      for (std::size_t p = 2; p < kPopulations.size(); ++p) rest += kPopulations[p].share;
      for (std::size_t p = 2; p < kPopulations.size(); ++p)
        shares[p] = kPopulations[p].share / rest * (1.0 - shares[0] - shares[1]);
      char name[32];
      std::snprintf(name, sizeof name, "Demo_%c%02d.fcs", 'A' + r, c + 1);
      WriteSample((std::filesystem::path(folder) / name).string(), kWellEvents, shares, random);
    }
  std::fprintf(stderr, "%s: 96 wells of %d events, %d channels\n", folder.c_str(), kWellEvents, kChannels);
}

int RunDemo(const CliArgs& args) {
  CliArgReader reader(args);
  const auto outPath = reader.Option("-o");
  const auto plateFolder = reader.Option("--plate");
  if (!reader.Positional().empty()) throw CliUsageError("no FILE expected");
  if (plateFolder) {
    if (outPath) throw CliUsageError("-o and --plate exclude each other");
    if (plateFolder->empty()) throw CliUsageError("--plate FOLDER expected");
    WritePlate(*plateFolder);
    return 0;
  }
  if (!outPath || outPath->empty()) throw CliUsageError("-o OUT.fcs or --plate FOLDER expected");

  TRandom random(20240117);
  TShares shares{};
  for (std::size_t p = 0; p < kPopulations.size(); ++p) shares[p] = kPopulations[p].share;
  WriteSample(*outPath, kEvents, shares, random);
  std::fprintf(stderr, "%s: %d events, %d channels\n", outPath->c_str(), kEvents, kChannels);
  return 0;
}

const CliCommand reg{"demo", "demo -o OUT.fcs | demo --plate FOLDER", RunDemo};

}  // namespace
}  // namespace vortalis::cli
