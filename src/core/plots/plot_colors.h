#pragma once
// Colours the plot window gives to gates and events: HSV colours, a random
// bright colour for a new gate, and which events "Paint Points" colours.
#include <optional>
#include <random>

#include "core/base/color.h"

namespace vortalis {

// HSV (hue in degrees, saturation and value 0..1) to a colour word.
TColor HsvToColor(double hue, double saturation, double value);
// A random bright colour: hue uniform over the circle, saturation uniform
// in 0.5 .. 1, full value.
TColor RandomBrightColor(std::mt19937& generator);
// The colour of a gate just drawn: with "Auto Color" the next custom colour,
// else a random bright one.
TColor NewGateColor(std::mt19937& generator);

// "Paint Points": the 0-based first and last event for the 1-based "From"
// and "To", or nothing when they are out of 1..events or reversed.
struct TEventRange {
  int first = 0, last = 0;
  bool operator==(const TEventRange&) const = default;
};
std::optional<TEventRange> PaintPointsRange(int from, int to, int events);

}  // namespace vortalis
