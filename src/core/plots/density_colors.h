#pragma once
// The density colouring of the scatter view: each point coloured by how
// crowded its neighbourhood is.
#include <span>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

// The nine colours from sparse to dense: blue, azure, cyan, spring green,
// green, chartreuse, yellow, orange, red.
const std::vector<TColor>& DensityColorTable();
// Colours every point by the density of its neighbourhood on a 500 x 500
// grid (a 5 x 5 block of cells around each point). Returns false and leaves
// the colours alone when there are no points, a range is zero or all
// occupied cells count the same. Points with a non-finite coordinate keep
// their colour and count nowhere.
bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors);

// The ranges of a scatter's points, found in one pass (on the worker pool)
// for the density colouring and the plot's data range alike.
struct TScatterBounds {
  // Each axis's finite values; 0 and 0 when it has none.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // The points finite in both coordinates: how many, and their ranges.
  std::size_t finite = 0;
  double fxmin = 0, fxmax = 0, fymin = 0, fymax = 0;
};
TScatterBounds ScatterBounds(std::span<const double> xs, std::span<const double> ys);
// ApplyDensityColors with the bounds of the same points already found.
bool ApplyDensityColors(std::span<const double> xs, std::span<const double> ys, std::span<TColor> colors,
                        const TScatterBounds& bounds);

}  // namespace vortalis
