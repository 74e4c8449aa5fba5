// Gating-ML evaluation and compensation on large samples: a 60-gate document
// (scale transforms, a spectrum matrix, parents and booleans included) on
// 1,000,000 events x 8 channels, and the compensation of 1,000,000 x 16.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/analysis/compensation.h"
#include "core/analysis/gatingml.h"

namespace vortalis {
namespace {

constexpr std::size_t kEvents = 1'000'000;

TEventColumns MakeEvents(std::size_t channels) {
  TEventColumns c;
  c.events = kEvents;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> a(300, 200), b(5000, 2000);
  std::uniform_real_distribution<double> pick(0, 1);
  c.columns.assign(channels, std::vector<double>(kEvents));
  for (std::size_t p = 0; p < channels; ++p) {
    c.shortNames.push_back("FL" + std::to_string(p + 1));
    c.longNames.emplace_back();
  }
  for (std::size_t e = 0; e < kEvents; ++e) {
    const bool second = pick(rng) < 0.4;
    for (std::size_t p = 0; p < channels; ++p) c.columns[p][e] = second ? b(rng) : a(rng);
  }
  return c;
}

std::string Dim(int channel, const std::string& comp, const std::string& transform, const std::string& bounds = "") {
  std::string d = "<gating:dimension gating:compensation-ref=\"" + comp + "\"";
  if (!transform.empty()) d += " gating:transformation-ref=\"" + transform + "\"";
  return d + bounds + "><data-type:fcs-dimension data-type:name=\"FL" + std::to_string(channel) +
         "\"/></gating:dimension>";
}

std::string Coord(double v) { return "<gating:coordinate data-type:value=\"" + std::to_string(v) + "\"/>"; }

// 60 gates: 20 ranges and rectangles, 15 polygons, 5 ellipses, 2 quadrant
// gates of 4 quadrants (counted as 8), 12 booleans; half of them below a
// parent. Channels 1-4 are compensated with a 4 x 4 matrix; logicle,
// fasinh and hyperlog scales appear on several channels.
std::string SixtyGates() {
  std::string x =
      "<?xml version=\"1.0\"?><gating:Gating-ML xmlns:gating=\"g\" xmlns:transforms=\"t\" "
      "xmlns:data-type=\"d\">";
  x += "<transforms:transformation transforms:id=\"L\"><transforms:logicle transforms:T=\"262144\" "
       "transforms:W=\"0.5\" transforms:M=\"4.5\" transforms:A=\"0\"/></transforms:transformation>";
  x += "<transforms:transformation transforms:id=\"S\"><transforms:fasinh transforms:T=\"262144\" "
       "transforms:M=\"4.5\" transforms:A=\"0\"/></transforms:transformation>";
  x += "<transforms:transformation transforms:id=\"H\"><transforms:hyperlog transforms:T=\"262144\" "
       "transforms:W=\"0.5\" transforms:M=\"4.5\" transforms:A=\"0\"/></transforms:transformation>";
  x += "<transforms:spectrumMatrix transforms:id=\"M\"><transforms:fluorochromes>";
  for (int i = 1; i <= 4; ++i) x += "<data-type:fcs-dimension data-type:name=\"FL" + std::to_string(i) + "\"/>";
  x += "</transforms:fluorochromes><transforms:detectors>";
  for (int i = 1; i <= 4; ++i) x += "<data-type:fcs-dimension data-type:name=\"FL" + std::to_string(i) + "\"/>";
  x += "</transforms:detectors>";
  for (int r = 0; r < 4; ++r) {
    x += "<transforms:spectrum>";
    for (int c = 0; c < 4; ++c)
      x += "<transforms:coefficient transforms:value=\"" + std::string(r == c ? "1" : "0.05") + "\"/>";
    x += "</transforms:spectrum>";
  }
  x += "</transforms:spectrumMatrix>";
  const char* transforms[] = {"", "L", "S", "H"};
  int gates = 0;
  const auto parent = [&](int i) {
    return i % 2 && gates > 0 ? " gating:parent_id=\"G" + std::to_string(i - 1) + "\"" : std::string();
  };
  for (int i = 0; i < 20; ++i, ++gates) {
    const std::string t = transforms[i % 4];
    const std::string bounds =
        t.empty() ? " gating:min=\"200\" gating:max=\"6000\"" : " gating:min=\"0.3\" gating:max=\"0.8\"";
    x += "<gating:RectangleGate gating:id=\"G" + std::to_string(gates) + "\"" + parent(gates) + ">" +
         Dim(1 + i % 8, i % 3 ? "uncompensated" : "M", t, bounds);
    if (i % 2) x += Dim(1 + (i + 3) % 8, "uncompensated", "", " gating:min=\"100\"");
    x += "</gating:RectangleGate>";
  }
  for (int i = 0; i < 15; ++i, ++gates) {
    x += "<gating:PolygonGate gating:id=\"G" + std::to_string(gates) + "\"" + parent(gates) + ">" +
         Dim(1 + i % 8, i % 2 ? "M" : "uncompensated", "") + Dim(1 + (i + 1) % 8, "uncompensated", "");
    for (const auto& [vx, vy] : {std::pair{100.0, 100.0},
                                 {7000.0, 300.0},
                                 {6000.0, 8000.0},
                                 {2000.0, 6500.0},
                                 {300.0, 3000.0},
                                 {800.0, 900.0}})
      x += "<gating:vertex>" + Coord(vx + i * 10) + Coord(vy) + "</gating:vertex>";
    x += "</gating:PolygonGate>";
  }
  for (int i = 0; i < 5; ++i, ++gates)
    x += "<gating:EllipsoidGate gating:id=\"G" + std::to_string(gates) + "\"" + parent(gates) + ">" +
         Dim(1 + i, "uncompensated", "") + Dim(2 + i, "uncompensated", "") + "<gating:mean>" + Coord(5000) +
         Coord(5000) +
         "</gating:mean><gating:covarianceMatrix><gating:row><gating:entry data-type:value=\"4e6\"/>"
         "<gating:entry data-type:value=\"1e6\"/></gating:row><gating:row><gating:entry data-type:value=\"1e6\"/>"
         "<gating:entry data-type:value=\"4e6\"/></gating:row></gating:covarianceMatrix>"
         "<gating:distanceSquare data-type:value=\"1\"/></gating:EllipsoidGate>";
  for (int i = 0; i < 2; ++i) {
    const std::string q = "Q" + std::to_string(i);
    x += "<gating:QuadrantGate gating:id=\"" + q + "\">";
    for (int k = 0; k < 2; ++k)
      x += "<gating:divider gating:id=\"" + q + "d" + std::to_string(k) +
           "\" gating:compensation-ref=\"uncompensated\" "
           "gating:transformation-ref=\"L\"><data-type:fcs-dimension data-type:name=\"FL" +
           std::to_string(5 + i + k) + "\"/><gating:value>0.55</gating:value></gating:divider>";
    for (int k = 0; k < 4; ++k, ++gates)
      x += "<gating:Quadrant gating:id=\"G" + std::to_string(gates) + "\"><gating:position gating:divider_ref=\"" + q +
           "d0\" gating:location=\"" + (k & 1 ? "0.9" : "0.1") + "\"/><gating:position gating:divider_ref=\"" + q +
           "d1\" gating:location=\"" + (k & 2 ? "0.9" : "0.1") + "\"/></gating:Quadrant>";
    x += "</gating:QuadrantGate>";
  }
  for (int i = 0; i < 12; ++i, ++gates) {
    const char* op = i % 3 == 0 ? "and" : i % 3 == 1 ? "or" : "not";
    x += "<gating:BooleanGate gating:id=\"G" + std::to_string(gates) + "\"" + parent(gates) + "><gating:" + op + ">";
    x += "<gating:gateReference gating:ref=\"G" + std::to_string(i) + "\"/>";
    if (i % 3 != 2)
      x += "<gating:gateReference gating:ref=\"G" + std::to_string(20 + i) + "\" gating:use-as-complement=\"true\"/>";
    x += "</gating:" + std::string(op) + "></gating:BooleanGate>";
  }
  return x + "</gating:Gating-ML>";
}

void BM_GatingML60GatesOn1Mx8(benchmark::State& state) {
  const TEventColumns events = MakeEvents(8);
  const TGatingML doc = ParseGatingML(SixtyGates(), "bench.xml");
  if (!doc.warnings.empty()) state.SkipWithError(doc.warnings.front().c_str());
  std::size_t results = 0;
  for (auto _ : state) {
    const TGmlEvaluation ev = EvaluateGatingML(doc, events);
    if (!ev.warnings.empty()) state.SkipWithError(ev.warnings.front().c_str());
    results = ev.results.size();
    benchmark::DoNotOptimize(ev.results.data());
  }
  state.counters["gates"] = static_cast<double>(results);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
}
BENCHMARK(BM_GatingML60GatesOn1Mx8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Compensation1Mx16(benchmark::State& state) {
  const TEventColumns events = MakeEvents(16);
  TSpillMatrix m;
  m.detectors = events.shortNames;
  m.fluorochromes = events.shortNames;
  for (std::size_t r = 0; r < 16; ++r)
    for (std::size_t c = 0; c < 16; ++c) m.values.push_back(r == c ? 1.0 : 0.01 * static_cast<double>((r + c) % 7));
  const TCompensation comp(m, events.shortNames);
  std::vector<const double*> in;
  for (const auto& c : events.columns) in.push_back(c.data());
  std::vector<std::vector<double>> out(16, std::vector<double>(kEvents));
  std::vector<double*> outPtr;
  for (auto& o : out) outPtr.push_back(o.data());
  for (auto _ : state) {
    comp.Apply(in, outPtr, kEvents);
    benchmark::DoNotOptimize(outPtr.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
}
BENCHMARK(BM_Compensation1Mx16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace vortalis
