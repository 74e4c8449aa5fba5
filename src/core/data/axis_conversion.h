#pragma once
// How a plot axis turns channel values into plotted values. There are two
// rules, and they differ on purpose:
// - ChooseConversion is what the plot window draws with: an axis has either
//   "lin->log" or "log->lin", and "lin->log" wins should both be set.
// - ConvertAxis is what a stored gate records about the axes it was drawn on:
//   both flags may be set in an old record, and then both steps are applied
//   (exponent first), so that gates read from files select what they always
//   selected.
// A display scale (logicle or arcsinh) comes last in both rules.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/scales.h"
#include "core/fcs/fcs_scale.h"

namespace vortalis {

using TLogLinConvert = double (*)(double);
double ConvertIdentity(double x);
double ConvertExponent(double x);   // 10^x
double ConvertLogarithm(double x);  // log10 x, -1 for x <= 0

enum class TAxisScaleKind : std::uint8_t { linear, logicle, arcsinh };

// The display scale of an axis: values that spread around zero (compensated
// fluorescence) shown near-linearly there and logarithmically above.
class TAxisScale {
 public:
  TAxisScale() = default;  // linear: values as they are
  // Throw std::invalid_argument naming a parameter out of its range.
  static TAxisScale Logicle(const TBiexParams& p);
  static TAxisScale Arcsinh(double cofactor);

  TAxisScaleKind Kind() const { return fKind; }
  const TBiexParams& Params() const { return fParams; }  // logicle
  double Cofactor() const { return fCofactor; }          // arcsinh
  double Apply(double value) const;
  double Inverse(double scaled) const;
  // The same kind and parameters.
  bool operator==(const TAxisScale& other) const;

 private:
  TAxisScaleKind fKind = TAxisScaleKind::linear;
  TBiexParams fParams;
  double fCofactor = 150;
  std::shared_ptr<const TLogicle> fLogicle;
};

// "Linear", "Logicle", "Arcsinh", the words of the axis choice and of the
// settings; nothing for another word.
const char* AxisScaleName(TAxisScaleKind kind);
std::optional<TAxisScaleKind> AxisScaleKindNamed(std::string_view name);

// The scale of `kind` for an axis showing `values`: a logicle whose top T is
// the largest value (1 when none is positive) over M = 4.5 decades, with the
// linear width W that Parks and Moore derive from the negative values (from
// the 5th percentile r of them, W = (M - log10(T / |r|)) / 2, within
// [0, M / 2]; 0.5 without negatives), A = 0; an arcsinh with cofactor 150;
// linear for `linear`. Values that are not finite are left out.
TAxisScale FitAxisScale(TAxisScaleKind kind, std::span<const double> values);

// The choices of an axis: the two check boxes (checking one unchecks the
// other) and the display scale.
struct TAxisFlags {
  bool linlog = false;  // "lin->log"
  bool loglin = false;  // "log->lin"
  TAxisScale scale;
  bool operator==(const TAxisFlags&) const = default;
};

struct TAxisConversion {
  TLogLinConvert Convert = ConvertIdentity;
  TLogLinConvert ConvertBack = ConvertIdentity;
};
// "lin->log": logarithm, back by exponent; "log->lin": exponent, back by
// logarithm; neither: identity.
TAxisConversion ChooseConversion(const TAxisFlags& flags);

// The plot's coordinate of a value on an axis with these choices, and back.
double AxisCoordinate(double value, const TAxisFlags& flags);
double AxisValue(double coordinate, const TAxisFlags& flags);

// A gate's axis value: 10^v when `loglin`, then log10 (-1 for v <= 0) when
// `linlog`, then the scale.
double ConvertAxis(double v, bool loglin, bool linlog, const TAxisScale& scale = {});

// One axis of a gate or of the plot it is drawn on, from data values (the
// linear values of a channel, or a computed axis's own values) to the
// coordinate a polygon is straight in: the display scale the drawn object's
// channel carries (the hyperlog of a log-amplified FCS channel; none for a
// linear or computed axis), then the axis's conversions as a gate applies
// them (ConvertAxis), then its display scale.
struct TGateAxis {
  TScale display;
  bool loglin = false;
  bool linlog = false;
  TAxisScale scale;

  // The axis of a plot with these choices over values shown through `display`.
  static TGateAxis OfPlot(const TAxisFlags& flags, const TScale& display = {});
  double Coordinate(double value) const;
  // The data value at a coordinate.
  double Value(double coordinate) const;
  // The coordinate of a value as the object's table holds it (already
  // through `display`).
  double CoordinateOfShown(double shown) const { return ConvertAxis(shown, loglin, linlog, scale); }
  bool HasConversion() const { return loglin || linlog || scale.Kind() != TAxisScaleKind::linear; }
  // The same mapping from data values to coordinates.
  bool SameMapping(const TGateAxis& other) const {
    return display.SameMapping(other.display) && loglin == other.loglin && linlog == other.linlog &&
           scale == other.scale;
  }
};

}  // namespace vortalis
