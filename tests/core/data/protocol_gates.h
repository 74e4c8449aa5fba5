#pragma once
// Gates the protocol tests save and replay: rectangles on two channels and
// ranges that keep what lies outside.
#include <string>
#include <vector>

#include "core/data/gate.h"

namespace vortalis::testing {

inline std::vector<double> Unit(int params, int channel) {
  std::vector<double> v(static_cast<std::size_t>(params), 0.0);
  v[static_cast<std::size_t>(channel)] = 1;
  return v;
}

struct TRect {
  int cx, cy;
  double x0, x1, y0, y1;
  // The plain test a rectangle gate must agree with (no event sits on an edge).
  bool Holds(const double* row) const { return row[cx] > x0 && row[cx] < x1 && row[cy] > y0 && row[cy] < y1; }
};

inline TGate RectGate(int params, const TRect& r, const std::string& name) {
  TGate g(Unit(params, r.cx), Unit(params, r.cy), {r.x0, r.x1, r.x1, r.x0, r.x0}, {r.y0, r.y0, r.y1, r.y1, r.y0},
          nullptr);
  g.name = name;
  return g;
}

// A range on one channel that keeps the events outside [lo, hi].
inline TGate OutsideRange(int params, int channel, double lo, double hi, const std::string& name) {
  TGate g(Unit(params, channel), std::vector<double>(static_cast<std::size_t>(params), 0.0), {lo, hi, lo}, {0, 0, 0},
          nullptr);
  g.Inverse = true;
  g.name = name;
  return g;
}

}  // namespace vortalis::testing
