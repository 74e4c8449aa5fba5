#include "core/data/axis_conversion.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace vortalis {

double ConvertIdentity(double x) { return x; }
double ConvertExponent(double x) { return std::pow(10.0, x); }
double ConvertLogarithm(double x) { return x > 0 ? std::log10(x) : -1; }

TAxisScale TAxisScale::Logicle(const TBiexParams& p) {
  TAxisScale s;
  s.fLogicle = std::make_shared<const TLogicle>(p);
  s.fKind = TAxisScaleKind::logicle;
  s.fParams = p;
  return s;
}

TAxisScale TAxisScale::Arcsinh(double cofactor) {
  if (!(cofactor > 0) || !std::isfinite(cofactor))
    throw std::invalid_argument("arcsinh: the cofactor must be greater than 0");
  TAxisScale s;
  s.fKind = TAxisScaleKind::arcsinh;
  s.fCofactor = cofactor;
  return s;
}

double TAxisScale::Apply(double value) const {
  switch (fKind) {
    case TAxisScaleKind::linear:
      return value;
    case TAxisScaleKind::logicle:
      return fLogicle->Scale(value);
    case TAxisScaleKind::arcsinh:
      return ArcsinhScale(value, fCofactor);
  }
  return value;
}

double TAxisScale::Inverse(double scaled) const {
  switch (fKind) {
    case TAxisScaleKind::linear:
      return scaled;
    case TAxisScaleKind::logicle:
      return fLogicle->Inverse(scaled);
    case TAxisScaleKind::arcsinh:
      return ArcsinhInverse(scaled, fCofactor);
  }
  return scaled;
}

bool TAxisScale::operator==(const TAxisScale& o) const {
  if (fKind != o.fKind) return false;
  switch (fKind) {
    case TAxisScaleKind::linear:
      return true;
    case TAxisScaleKind::logicle:
      return fParams.T == o.fParams.T && fParams.W == o.fParams.W && fParams.M == o.fParams.M &&
             fParams.A == o.fParams.A;
    case TAxisScaleKind::arcsinh:
      return fCofactor == o.fCofactor;
  }
  return false;
}

const char* AxisScaleName(TAxisScaleKind kind) {
  switch (kind) {
    case TAxisScaleKind::linear:
      return "Linear";
    case TAxisScaleKind::logicle:
      return "Logicle";
    case TAxisScaleKind::arcsinh:
      return "Arcsinh";
  }
  return "Linear";
}

std::optional<TAxisScaleKind> AxisScaleKindNamed(std::string_view name) {
  for (const auto kind : {TAxisScaleKind::linear, TAxisScaleKind::logicle, TAxisScaleKind::arcsinh})
    if (name == AxisScaleName(kind)) return kind;
  return std::nullopt;
}

TAxisScale FitAxisScale(TAxisScaleKind kind, std::span<const double> values) {
  if (kind == TAxisScaleKind::arcsinh) return TAxisScale::Arcsinh(150);
  if (kind != TAxisScaleKind::logicle) return {};
  double top = 0;
  std::vector<double> negatives;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    top = std::max(top, v);
    if (v < 0) negatives.push_back(v);
  }
  TBiexParams p;
  p.T = top > 0 ? top : 1;
  p.M = 4.5;
  p.A = 0;
  p.W = 0.5;
  if (!negatives.empty()) {
    // The 5th percentile of the negatives: the 5 % lowest lie below it.
    const auto k = static_cast<std::size_t>(0.05 * static_cast<double>(negatives.size() - 1) + 0.5);
    std::nth_element(negatives.begin(), negatives.begin() + static_cast<long>(k), negatives.end());
    const double r = std::abs(negatives[k]);
    if (r > 0 && r < p.T) p.W = std::clamp((p.M - std::log10(p.T / r)) / 2, 0.0, p.M / 2);
  }
  return TAxisScale::Logicle(p);
}

TAxisConversion ChooseConversion(const TAxisFlags& flags) {
  if (flags.linlog) return {ConvertLogarithm, ConvertExponent};
  if (flags.loglin) return {ConvertExponent, ConvertLogarithm};
  return {};
}

double AxisCoordinate(double value, const TAxisFlags& flags) {
  return flags.scale.Apply(ChooseConversion(flags).Convert(value));
}

double AxisValue(double coordinate, const TAxisFlags& flags) {
  return ChooseConversion(flags).ConvertBack(flags.scale.Inverse(coordinate));
}

double ConvertAxis(double v, bool loglin, bool linlog, const TAxisScale& scale) {
  if (loglin) v = ConvertExponent(v);
  if (linlog) v = ConvertLogarithm(v);
  return scale.Apply(v);
}

TGateAxis TGateAxis::OfPlot(const TAxisFlags& flags, const TScale& display) {
  TGateAxis axis;
  axis.scale = flags.scale;
  // A logicle or arcsinh axis shows data values, with no conversion.
  if (flags.scale.Kind() != TAxisScaleKind::linear) return axis;
  // A plot axis has at most one of the two conversions; "lin->log" wins.
  axis.display = display;
  axis.linlog = flags.linlog;
  axis.loglin = flags.loglin && !flags.linlog;
  return axis;
}

double TGateAxis::Coordinate(double value) const { return CoordinateOfShown(display.Apply(value)); }

double TGateAxis::Value(double coordinate) const {
  double v = scale.Inverse(coordinate);
  if (linlog) v = ConvertExponent(v);
  if (loglin) v = ConvertLogarithm(v);
  return display.Inverse(v);
}

}  // namespace vortalis
