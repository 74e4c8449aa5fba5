#pragma once
// What the selection tools drawn over a picture select: the picture's pixels
// (events) under a rectangle, a polygon or the targets of a grid. The tools
// work in paint-surface pixels; a paint coordinate p maps to the picture
// column Round(p / (paint width - 1) * (picture width - 1)), rows likewise.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/geometry.h"
#include "core/data/gate.h"

namespace vortalis {

struct TPaintPoint {
  int x = 0, y = 0;
  bool operator==(const TPaintPoint&) const = default;
};

// Paint coordinate -> picture coordinate and back (extents of at least 1).
int PaintToImage(int p, int paintExtent, int imageExtent);
int ImageToPaint(int i, int imageExtent, int paintExtent);

// The polygon tool's inside test: even-odd crossings over the edges (vertex
// i, previous vertex), an edge counting when Y lies in [low y, high y), the
// point inside when X is left of the crossing. Fewer than 3 vertices hold
// nothing.
bool PolygonContains(std::span<const TPaintPoint> vertices, int X, int Y);

// The picture rectangle under a paint rectangle (edges mapped one by one).
TPixelRect ImageRect(int left, int top, int right, int bottom, int paintWidth, int paintHeight, int imageWidth,
                     int imageHeight);

// The pixels (x + width * y, increasing) whose paint position the polygon
// holds.
std::vector<std::int32_t> PolygonPixels(std::span<const TPaintPoint> vertices, int paintWidth, int paintHeight,
                                        int imageWidth, int imageHeight);

// A grid of xdiv x ydiv cells on a quadrilateral (corner 0 the anchor, 1
// along x, 2 the far corner, 3 along y; paint coordinates): each cell holds
// a disc target of `radius` cell widths around its centre, in the cell's own
// bilinear coordinates. The image window sets the radius between 0.05 and
// 0.5; larger ones are not looked for beyond the neighbouring cells.
struct TGridShape {
  std::array<TPaintPoint, 4> corners{};
  int xdiv = 6, ydiv = 6;
  double radius = 0.2;
};

// The target of cell (column i, row j) as a closed outline of `points`
// paint points: its circle in cell coordinates carried onto the
// quadrilateral.
std::vector<TDoublePoint> GridWell(const TGridShape& grid, int i, int j, int points);

// The pixels (x + width * y, increasing) inside a target of the grid; picture
// pixel (x, y) is tested at its place in picture coordinates, the corners
// scaled by (picture - 1) / (paint - 1).
std::vector<std::int32_t> GridPixels(const TGridShape& grid, int paintWidth, int paintHeight, int imageWidth,
                                     int imageHeight);

}  // namespace vortalis
