#pragma once
// The gating benchmarks' sample and gates: two populations, as in a typical
// sample (60 % around 300 and 40 % around 700 on every channel, interleaved
// at random), and irregular decagons on channel pairs.
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "core/data/data.h"
#include "core/data/gate.h"

namespace vortalis::bench {

inline std::shared_ptr<TData> TwoPopulations(int events, int channels, std::uint64_t seed) {
  auto data = TData::Create("bench", events, channels);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> a(300, 80), b(700, 60);
  std::uniform_real_distribution<double> pick(0, 1);
  for (int e = 0; e < events; ++e) {
    const bool second = pick(rng) < 0.4;
    for (int p = 0; p < channels; ++p) data->Set(e, p, second ? b(rng) : a(rng));
  }
  return data;
}

inline std::vector<double> Unit(int channels, int channel) {
  std::vector<double> v(static_cast<std::size_t>(channels), 0.0);
  v[static_cast<std::size_t>(channel)] = 1;
  return v;
}

// A 10-vertex polygon around (cx, cy) on channels chx and chy, closed by
// repeating the first vertex.
inline TGate Decagon(int channels, int chx, int chy, double cx, double cy, double radius) {
  std::vector<double> x, y;
  for (int i = 0; i <= 10; ++i) {
    const double angle = 2 * std::numbers::pi * (i % 10) / 10;
    const double r = radius * (i % 2 ? 0.8 : 1.0);
    x.push_back(cx + r * std::cos(angle));
    y.push_back(cy + r * std::sin(angle));
  }
  TGate gate(Unit(channels, chx), Unit(channels, chy), x, y, nullptr);
  gate.color = 0x0000ff;
  return gate;
}

}  // namespace vortalis::bench
