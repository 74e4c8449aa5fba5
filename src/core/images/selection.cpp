/*
 * Maps between the paint surface the selection tools draw on and the picture's pixels, and lists
 * the pixels each tool selects. MapExtent maps coordinates in both directions. PolygonPixels maps
 * every picture pixel back to paint space and runs the even-odd test. GridPixels scales the grid's
 * corners into picture space and tests each pixel against the disc targets of its own and
 * neighbouring cells. Both walk rows outer and columns inner, so their index lists come out
 * increasing.
 */
#include "core/images/selection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vortalis {

namespace {

int MapExtent(int p, int from, int to) {
  // An extent of 0 or 1 maps every coordinate to 0, which also avoids dividing by zero.
  if (from <= 1) return 0;
  // For paint width 501 and picture width 1001, p = 250 gives 250 / 500 x 1000 = 500.
  return static_cast<int>(std::nearbyint(static_cast<double>(p) / (from - 1) * (to - 1)));
}

// Scales each corner by sx and sy and builds the transform from corners 0 to 3 in that order.
TTransform GridTransform(const TGridShape& grid, double sx, double sy) {
  const auto at = [&](int i) {
    return TDoublePoint{grid.corners[static_cast<std::size_t>(i)].x * sx,
                        grid.corners[static_cast<std::size_t>(i)].y * sy};
  };
  return TTransform(at(0), at(1), at(2), at(3));
}

}  // namespace

int PaintToImage(int p, int paintExtent, int imageExtent) { return MapExtent(p, paintExtent, imageExtent); }
int ImageToPaint(int i, int imageExtent, int paintExtent) { return MapExtent(i, imageExtent, paintExtent); }

bool PolygonContains(std::span<const TPaintPoint> v, int X, int Y) {
  if (v.size() < 3) return false;
  bool inside = false;
  std::size_t j = v.size() - 1;
  // j trails i, so the first edge joins the last vertex to the first.
  for (std::size_t i = 0; i < v.size(); j = i++) {
    const TPaintPoint& a = v[i];
    const TPaintPoint& b = v[j];
    if ((Y >= a.y && Y < b.y) || (Y >= b.y && Y < a.y)) {
      const std::int32_t product = (b.x - a.x) * (Y - a.y);
      // The crossing's x is computed in double, so an edge's slope is not truncated to whole
      // pixels.
      if (X < static_cast<double>(product) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside;
}

TPixelRect ImageRect(int left, int top, int right, int bottom, int paintWidth, int paintHeight, int imageWidth,
                     int imageHeight) {
  return {PaintToImage(left, paintWidth, imageWidth), PaintToImage(top, paintHeight, imageHeight),
          PaintToImage(right, paintWidth, imageWidth), PaintToImage(bottom, paintHeight, imageHeight)};
}

std::vector<std::int32_t> PolygonPixels(std::span<const TPaintPoint> vertices, int paintWidth, int paintHeight,
                                        int imageWidth, int imageHeight) {
  std::vector<std::int32_t> link;
  for (int y = 0; y < imageHeight; ++y) {
    // Each picture pixel is tested at its mapped paint position, not the other way round, so every
    // pixel is tested exactly once.
    const int py = ImageToPaint(y, imageHeight, paintHeight);
    for (int x = 0; x < imageWidth; ++x)
      if (PolygonContains(vertices, ImageToPaint(x, imageWidth, paintWidth), py)) link.push_back(x + imageWidth * y);
  }
  return link;
}

std::vector<TDoublePoint> GridWell(const TGridShape& grid, int i, int j, int points) {
  const TTransform trans = GridTransform(grid, 1, 1);
  std::vector<TDoublePoint> outline;
  outline.reserve(static_cast<std::size_t>(std::max(points, 0)));
  for (int k = 0; k < points; ++k) {
    const double a = 2 * std::numbers::pi * k / points;
    // The cell centre is (i + 0.5, j + 0.5) in cell units, and dividing by xdiv and ydiv brings it
    // into the unit square. For xdiv 6, i = 0, radius 0.2 and k = 0, this gives (0.7 / 6, 0.5 /
    // 6). Zero or fewer points give an empty outline.
    outline.push_back(trans.Map((i + 0.5 + grid.radius * std::cos(a)) / grid.xdiv,
                                (j + 0.5 + grid.radius * std::sin(a)) / grid.ydiv));
  }
  return outline;
}

std::vector<std::int32_t> GridPixels(const TGridShape& grid, int paintWidth, int paintHeight, int imageWidth,
                                     int imageHeight) {
  // Moves the paint corners into picture coordinates with the same (extent - 1) ratio that
  // MapExtent uses.
  const double sx = paintWidth > 1 ? static_cast<double>(imageWidth - 1) / (paintWidth - 1) : 1.0;
  const double sy = paintHeight > 1 ? static_cast<double>(imageHeight - 1) / (paintHeight - 1) : 1.0;
  const TTransform trans = GridTransform(grid, sx, sy);
  // Compares squared distances, so no square root is taken.
  const double r2 = grid.radius * grid.radius;
  std::vector<std::int32_t> link;
  for (int y = 0; y < imageHeight; ++y)
    for (int x = 0; x < imageWidth; ++x) {
      const TDoublePoint uv = trans.GetProjection(x, y);
      const double u = uv.x * grid.xdiv, v = uv.y * grid.ydiv;
      // Points more than a cell outside the grid are dropped; NaN fails every comparison, so it is
      // dropped too.
      if (!(u > -1 && u < grid.xdiv + 1 && v > -1 && v < grid.ydiv + 1)) continue;  // also NaN
      // Targets of radius up to one cell reach no further than the
      // neighbouring cells' centres.
      const int ci = static_cast<int>(std::floor(u)), cj = static_cast<int>(std::floor(v));
      bool hit = false;
      // Only the 3 x 3 block of cells around (ci, cj) is searched, clamped to the grid. For u =
      // 2.3 and v = 4.9 that is columns 1 to 3 and rows 3 to 5.
      for (int j = std::max(cj - 1, 0); j <= std::min(cj + 1, grid.ydiv - 1) && !hit; ++j)
        for (int i = std::max(ci - 1, 0); i <= std::min(ci + 1, grid.xdiv - 1) && !hit; ++i) {
          const double du = u - (i + 0.5), dv = v - (j + 0.5);
          hit = du * du + dv * dv <= r2;
        }
      if (hit) link.push_back(x + imageWidth * y);
    }
  return link;
}

}  // namespace vortalis
