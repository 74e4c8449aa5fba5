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

}  // namespace vortalis
