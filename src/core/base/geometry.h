#pragma once
// Geometry shared by gates, the gate tool and the selection tools: the
// even-odd point-in-polygon test on double vertices, its batch form for
// gating many events, and the inverse bilinear map of a quadrilateral.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vortalis {

struct TDoublePoint {
  double x = 0;
  double y = 0;
  bool operator==(const TDoublePoint&) const = default;
};

using TDoublePointVector = std::vector<TDoublePoint>;

// Even-odd test. The vertices are a closed ring whether or not the last one
// repeats the first. A point equal to a vertex is inside; an edge counts for
// the y range [lower y, upper y), so a point on the bottom edge of a square
// is inside and one on its top edge outside. An empty list gives false.
bool PointInPolygon(const TDoublePoint& p, std::span<const TDoublePoint> polygon);

// The polygon gate's rule for many points: a point is inside when it lies in
// the vertices' bounding box (bounds included) and PointInPolygon holds.
// Answers are exactly those of that rule. Points outside the box cost four
// comparisons; the others are tested against the edges crossing their height
// only, or, with vector instructions, four at a time against every edge.
// Setting up takes time and memory in proportion to the vertices (times
// log n for sorting their heights).
class TPolygonTest {
 public:
  explicit TPolygonTest(std::span<const TDoublePoint> polygon);

  bool Inside(double x, double y) const;
  // inside[k] = Inside(xs[k * stride], ys[k * stride]) as 0 or 1, for k < n
  // (a stride lets the points be read straight from the columns of a
  // row-major table). Uses vector instructions when the processor has them
  // (AVX2), unless the environment variable VORTALIS_NO_SIMD is set.
  void Classify(const double* xs, const double* ys, std::size_t stride, std::size_t n, std::uint8_t* inside) const;
  // The same answers without vector instructions.
  void ClassifyPortable(const double* xs, const double* ys, std::size_t stride, std::size_t n,
                        std::uint8_t* inside) const;

  double xmin() const { return fXmin; }
  double xmax() const { return fXmax; }
  double ymin() const { return fYmin; }
  double ymax() const { return fYmax; }

 private:
  static constexpr std::size_t kBlock = 512;
  struct TEdge {
    double xi, yi, dx, dy;  // a vertex and the vector from it to the previous one
  };
  struct TApproxEdge {
    double xi, yi, dx, inv, err;  // inv = 1/dy; err bounds the approximate crossing's error
  };
  void ClassifyAvx2(const double* xs, const double* ys, std::size_t stride, std::size_t n, std::uint8_t* inside) const;
  std::size_t InBox(const double* xs, const double* ys, std::size_t stride, std::size_t count, std::uint32_t* index,
                    double* bx, double* by, std::size_t first = 0) const;
  std::size_t InBoxAvx2(const double* xs, const double* ys, std::size_t stride, std::size_t count, std::uint32_t* index,
                        double* bx, double* by) const;
  bool InsideBox(double x, double y) const;
  // The bands, unless their table would be too large; false then.
  bool BuildBands(std::span<const TDoublePoint> polygon);

  bool fEmpty = true;
  double fXmin = 0, fXmax = 0, fYmin = 0, fYmax = 0;
  // Band k is the heights [fLevels[k], fLevels[k+1]); the last band holds
  // the top level alone. Per band: the edges crossing it, padded to fWidth
  // with edges that never count, and the x of the vertices on its lower level.
  std::vector<double> fLevels;  // distinct vertex y, ascending
  std::size_t fWidth = 0;
  std::vector<TEdge> fBandEdges;          // band k: [k*fWidth, (k+1)*fWidth)
  std::vector<std::size_t> fVertexStart;  // band k: fVertexX[fVertexStart[k] .. fVertexStart[k+1])
  std::vector<double> fVertexX;
  std::vector<TApproxEdge> fApprox;  // every edge in ring order, for the vector path
  // Set instead of the bands when their table would be too large for the
  // polygon (a zigzag): points are then tested against every edge.
  std::vector<TDoublePoint> fVertices;
};

// Maps points of a quadrilateral p0 p1 p2 p3 (outline order) to bilinear
// coordinates: p0 -> (0, 0), p1 -> (1, 0), p2 -> (1, 1), p3 -> (0, 1).
class TTransform {
 public:
  TTransform(const TDoublePoint& p0, const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3)
      : p0(p0), p1(p1), p2(p2), p3(p3) {}

  TDoublePoint GetProjection(int x, int y) const;
  // The other way: the point with bilinear coordinates (u, v).
  TDoublePoint Map(double u, double v) const;
  // The u for which p lies on the segment from q0 + u(q1 - q0) to
  // q3 + u(q2 - q3); -1 when there is none.
  static double ProportionalProjection(const TDoublePoint& p, const TDoublePoint& q0, const TDoublePoint& q1,
                                       const TDoublePoint& q2, const TDoublePoint& q3);

  TDoublePoint p0, p1, p2, p3;
};

}  // namespace vortalis
