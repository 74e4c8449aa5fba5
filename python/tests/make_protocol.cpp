// Writes a protocol for the Python tests to replay: below a sample of FILE,
// A (a rectangle on its first two channels around their middle values), A1
// under A (the upper half of A on the first channel) and B (the second
// channel outside its middle fifth), saved as the desktop program saves them.
//
//   vortalis_python_test_protocol OUT.vtp FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/data/data.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "core/data/protocol_gates.h"
#include "core/io/data_import.h"

namespace {

using namespace vortalis;

// The value at fraction q of channel p's sorted values.
double Quantile(const TData& data, int p, double q) {
  std::vector<double> v(static_cast<std::size_t>(data.Getevents()));
  data.Column(p).CopyTo(v);
  const auto at = v.begin() + static_cast<long>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.vtp FILE\n", argv[0]);
    return 1;
  }
  try {
    const auto data = TryOpen(argv[2], 0);
    if (!data || data->Getevents() == 0 || data->GetCaseSize() == 0) return 2;
    const int params = data->GetCaseSize(), cx = 0, cy = std::min(1, params - 1);
    // Bounds a hair beside the events: Gating-ML counts a point on any edge
    // as inside, our polygons leave out their top edges, and the tests
    // compare the two.
    const auto below = [&](int p, double q) { return std::nextafter(Quantile(*data, p, q), -HUGE_VAL); };
    const auto above = [&](int p, double q) { return std::nextafter(Quantile(*data, p, q), HUGE_VAL); };
    const testing::TRect a{cx, cy, below(cx, 0.2), above(cx, 0.8), below(cy, 0.2), above(cy, 0.8)};
    const testing::TRect a1{cx, cy, Quantile(*data, cx, 0.5), a.x1 + 1, a.y0 - 1, a.y1 + 1};
    TDataList list;
    list.Add(data);
    const auto ga = Gated(data, testing::RectGate(params, a, "A"), list);
    if (!ga) return 2;
    list.Add(ga);
    if (const auto ga1 = Gated(ga, testing::RectGate(params, a1, "A1"), list)) list.Add(ga1);
    const auto b =
        Gated(data, testing::OutsideRange(params, cy, Quantile(*data, cy, 0.4), Quantile(*data, cy, 0.6), "B"), list);
    if (b) list.Add(b);
    return SaveProtocolFile(*data, argv[1], list) ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
