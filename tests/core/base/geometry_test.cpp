#include "core/base/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vortalis {
namespace {

const TDoublePointVector kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const TDoublePointVector kSquareClosed{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
// A "C" shape: concave, with horizontal edges at several heights.
const TDoublePointVector kHook{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 4}, {6, 4}, {6, 6}, {0, 6}};

TEST(PointInPolygon, TableOfCases) {
  struct Case {
    const TDoublePointVector* polygon;
    TDoublePoint p;
    bool inside;
  };
  const Case cases[] = {
      {&kSquare, {5, 5}, true},   {&kSquare, {0, 0}, true},                              // vertices are inside
      {&kSquare, {10, 10}, true}, {&kSquare, {0, 10}, true},  {&kSquare, {5, 0}, true},  // bottom edge: inside
                                                                                         // (half-open in y)
      {&kSquare, {5, 10}, false},                                                        // top edge: outside
      {&kSquare, {0, 5}, true},                                                          // left edge
      {&kSquare, {10, 5}, false},                                                        // right edge
      {&kSquare, {-1, 5}, false}, {&kSquare, {11, 5}, false}, {&kSquare, {5, -0.5}, false}, {&kHook, {1, 3}, true},
      {&kHook, {4, 3}, false},                                                          // in the notch
      {&kHook, {4, 1}, true},     {&kHook, {4, 5}, true},     {&kHook, {2, 3}, false},  // right edge of the spine
      {&kHook, {4, 2}, false},                                                          // top edge of the lower arm
      {&kHook, {4, 4}, true},                                                           // bottom edge of the upper arm
      {&kHook, {2, 2}, true},                                                           // inner corner is a vertex
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointInPolygon(c.p, *c.polygon), c.inside) << c.p.x << "," << c.p.y;
    if (c.polygon == &kSquare) {
      EXPECT_EQ(PointInPolygon(c.p, kSquareClosed), c.inside) << "closed ring " << c.p.x << "," << c.p.y;
    }
  }
  EXPECT_FALSE(PointInPolygon({0, 0}, TDoublePointVector{}));
}

bool Reference(const TDoublePointVector& polygon, double x, double y) {
  if (polygon.empty()) return false;
  double x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
  for (const auto& v : polygon) {
    x0 = std::min(x0, v.x);
    x1 = std::max(x1, v.x);
    y0 = std::min(y0, v.y);
    y1 = std::max(y1, v.y);
  }
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 && PointInPolygon({x, y}, polygon);
}

// Random polygons (concave, self-crossing, repeated vertices, horizontal and
// vertical edges, vertices on a coarse grid so levels coincide, zigzags of
// hundreds of vertices, a vertex whose height is NaN) against
// random points, the vertices themselves, points on the edges, points on the
// vertices' heights and bounds, and non-finite values.
TEST(PolygonTest, SameAnswersAsBoxAndPointInPolygon) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> coord(-50, 50);
  std::uniform_int_distribution<int> grid(-5, 5);
  std::uniform_real_distribution<double> unit(0, 1);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::size_t checked = 0, insideCount = 0;
  for (int round = 0; round < 306; ++round) {
    const int n = 1 + static_cast<int>(rng() % 12);
    TDoublePointVector polygon;
    if (round >= 300) {
      // Zigzags: every edge crosses half the heights, so the test leaves its
      // height bands (whose table would grow with n squared) for a plain
      // pass over the edges. The last rounds have a vertex without a height.
      const int teeth = 150 + 50 * (round - 300);
      for (int i = 0; i < teeth; ++i) polygon.push_back({i % 2 ? 45.0 : -45.0 + (i % 7), -48 + 96.0 * i / teeth});
      if (round >= 304) polygon[static_cast<std::size_t>(teeth / 2)].y = nan;
    }
    for (int i = 0; i < n && round < 300; ++i) {
      if (round % 3 == 0)
        polygon.push_back({grid(rng) * 10.0, grid(rng) * 10.0});
      else
        polygon.push_back({coord(rng), coord(rng)});
    }
    if (round % 5 == 0 && n > 2) polygon.push_back(polygon[0]);
    if (round % 7 == 0 && n > 2) polygon[1] = polygon[2];
    const TPolygonTest test(polygon);

    std::vector<double> xs, ys;
    for (int k = 0; k < 2000; ++k) {
      xs.push_back(round % 3 == 0 && k % 2 ? grid(rng) * 10.0 : coord(rng));
      ys.push_back(round % 3 == 0 && k % 3 ? grid(rng) * 10.0 : coord(rng));
    }
    std::size_t j = polygon.size() - 1;
    for (std::size_t i = 0; i < polygon.size(); j = i++) {
      const TDoublePoint a = polygon[i], b = polygon[j];
      xs.push_back(a.x);
      ys.push_back(a.y);
      for (int k = 0; k < 20; ++k) {
        const double t = k < 3 ? k * 0.5 : unit(rng);
        const double y = a.y + t * (b.y - a.y);
        // Exactly the crossing value the test computes, and its neighbours.
        const double x = b.y != a.y ? (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x : a.x + t * (b.x - a.x);
        for (const double dx : {x, std::nextafter(x, -inf), std::nextafter(x, inf)}) {
          xs.push_back(dx);
          ys.push_back(y);
        }
        xs.push_back(coord(rng));
        ys.push_back(a.y);
      }
    }
    for (const double v : {test.xmin(), test.xmax(), nan, inf, -inf}) {
      xs.push_back(v);
      ys.push_back(coord(rng));
      xs.push_back(coord(rng));
      ys.push_back(v);
    }
    xs.push_back(nan);
    ys.push_back(nan);

    // Classify takes the vector path where the processor has one.
    std::vector<std::uint8_t> inside(xs.size(), 7), portable(xs.size(), 7);
    test.Classify(xs.data(), ys.data(), 1, xs.size(), inside.data());
    test.ClassifyPortable(xs.data(), ys.data(), 1, xs.size(), portable.data());
    for (std::size_t k = 0; k < xs.size(); ++k) {
      const bool expected = Reference(polygon, xs[k], ys[k]);
      ASSERT_EQ(inside[k], expected ? 1 : 0) << "round " << round << " point " << xs[k] << "," << ys[k];
      ASSERT_EQ(portable[k], expected ? 1 : 0) << "round " << round << " point " << xs[k] << "," << ys[k];
      ASSERT_EQ(test.Inside(xs[k], ys[k]), expected);
      insideCount += expected;
      ++checked;
    }
  }
  // The data must exercise both answers.
  EXPECT_GT(insideCount, checked / 10);
  EXPECT_LT(insideCount, checked * 9 / 10);
}

TEST(PolygonTest, EmptyPolygonHoldsNothing) {
  const TPolygonTest test(TDoublePointVector{});
  const double x[] = {0, 1}, y[] = {0, 1};
  std::uint8_t inside[2] = {9, 9};
  test.Classify(x, y, 1, 2, inside);
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[1], 0);
}

TEST(TTransform, UnitSquareGivesThePointBack) {
  const TDoublePoint q0{0, 0}, q1{1, 0}, q2{1, 1}, q3{0, 1};
  for (const TDoublePoint p : {TDoublePoint{0.25, 0.75}, TDoublePoint{0.5, 0.5}, TDoublePoint{0.9, 0.1}}) {
    EXPECT_DOUBLE_EQ(TTransform::ProportionalProjection(p, q0, q1, q2, q3), p.x);
  }
  const TTransform unit(q0, q1, q2, q3);
  for (int x = 0; x <= 1; ++x)
    for (int y = 0; y <= 1; ++y) {
      const TDoublePoint uv = unit.GetProjection(x, y);
      EXPECT_DOUBLE_EQ(uv.x, x);
      EXPECT_DOUBLE_EQ(uv.y, y);
    }
  const TTransform square({0, 0}, {100, 0}, {100, 100}, {0, 100});
  const TDoublePoint uv = square.GetProjection(30, 70);
  EXPECT_DOUBLE_EQ(uv.x, 0.3);
  EXPECT_DOUBLE_EQ(uv.y, 0.7);
}

TDoublePoint Bilinear(double u, double v, TDoublePoint q0, TDoublePoint q1, TDoublePoint q2, TDoublePoint q3) {
  return {(1 - u) * (1 - v) * q0.x + u * (1 - v) * q1.x + u * v * q2.x + (1 - u) * v * q3.x,
          (1 - u) * (1 - v) * q0.y + u * (1 - v) * q1.y + u * v * q2.y + (1 - u) * v * q3.y};
}

TEST(TTransform, InvertsTheBilinearMap) {
  struct Case {
    const char* what;
    TDoublePoint q0, q1, q2, q3;
  };
  const Case cases[] = {
      {"parallelogram (linear branch)", {0, 0}, {10, 0}, {15, 10}, {5, 10}},
      {"trapezoid", {0, 0}, {10, 0}, {8, 10}, {2, 10}},
      {"general quadrilateral", {1, 2}, {12, -1}, {14, 9}, {-2, 11}},
  };
  for (const auto& c : cases) {
    for (double u = 0.1; u < 1; u += 0.2)
      for (double v = 0.1; v < 1; v += 0.2) {
        const TDoublePoint p = Bilinear(u, v, c.q0, c.q1, c.q2, c.q3);
        EXPECT_NEAR(TTransform::ProportionalProjection(p, c.q0, c.q1, c.q2, c.q3), u, 1e-9) << c.what;
        const TDoublePoint mapped = TTransform(c.q0, c.q1, c.q2, c.q3).Map(u, v);
        EXPECT_NEAR(mapped.x, p.x, 1e-12) << c.what;
        EXPECT_NEAR(mapped.y, p.y, 1e-12) << c.what;
      }
  }
  // Integer points of the parallelogram through GetProjection: (10, 4) is u 0.8, v 0.4.
  const TTransform t({0, 0}, {10, 0}, {15, 10}, {5, 10});
  const TDoublePoint uv = t.GetProjection(10, 4);
  EXPECT_NEAR(uv.x, 0.8, 1e-12);
  EXPECT_NEAR(uv.y, 0.4, 1e-12);
}

TEST(TTransform, PointsOutsideFallOutsideTheUnitSquare) {
  const TTransform t({0, 0}, {10, 0}, {8, 10}, {2, 10});
  for (const auto& [x, y] : {std::pair{-5, 5}, std::pair{20, 5}, std::pair{5, -3}, std::pair{5, 14}}) {
    const TDoublePoint uv = t.GetProjection(x, y);
    const bool outside = uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1;
    EXPECT_TRUE(outside) << x << "," << y << " -> " << uv.x << "," << uv.y;
  }
  // A degenerate quadrilateral (all corners on one point) has no answer.
  EXPECT_EQ(TTransform::ProportionalProjection({1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}), -1);
}

}  // namespace
}  // namespace vortalis
