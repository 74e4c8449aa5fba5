#pragma once
// Helpers of the fitting tests: a log capture and synthetic histograms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/shell/syslog.h"
#include "support/test_support.h"

namespace vortalis::testing {

// Collects the lines written to the log while it lives.
class LogCapture {
 public:
  LogCapture() {
    Syslog().SetLogFolder(fUser.Dir().File("log"));
    Syslog().OnLog = [this](const std::string& line) { fLines.push_back(line); };
  }
  ~LogCapture() {
    Syslog().OnLog = nullptr;
    Syslog().SetLogFolder("");
  }
  bool Has(const std::string& part) const {
    for (const auto& l : fLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  ScopedUserFolder fUser;
  std::vector<std::string> fLines;
};

struct TTestGauss {
  double a, b, c;  // height, centre, width as in A * exp(-((x - B) / C)^2)
};

// Reproducible normal deviates from the generator's own bits.
class TestNoise {
 public:
  explicit TestNoise(std::uint32_t seed) : fGen(seed) {}
  double Normal() {
    const double u1 = (static_cast<double>(fGen()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(fGen()) + 0.5) / 4294967296.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937 fGen;
};

struct SyntheticHistogram {
  std::vector<double> x, y;
};

// Bins at x = 0 .. n-1 holding the sum of the Gaussians plus a line
// base0 + base1 * x, with Poisson-like noise of the given strength (0: none).
inline SyntheticHistogram MakeHistogram(int n, const std::vector<TTestGauss>& peaks, double base0 = 0, double base1 = 0,
                                        double noise = 0, std::uint32_t seed = 7) {
  SyntheticHistogram h;
  TestNoise rng(seed);
  for (int i = 0; i < n; ++i) {
    double v = base0 + base1 * i;
    for (const auto& p : peaks) v += p.a * std::exp(-((i - p.b) / p.c) * ((i - p.b) / p.c));
    if (noise > 0) v += noise * std::sqrt(std::max(v, 1.0)) * rng.Normal();
    h.x.push_back(i);
    h.y.push_back(v);
  }
  return h;
}

}  // namespace vortalis::testing
