#include "core/data/axis_conversion.h"

#include <cmath>

namespace vortalis {

double ConvertIdentity(double x) { return x; }
double ConvertExponent(double x) { return std::pow(10.0, x); }
double ConvertLogarithm(double x) { return x > 0 ? std::log10(x) : -1; }

TAxisConversion ChooseConversion(TAxisFlags flags) {
  if (flags.linlog) return {ConvertLogarithm, ConvertExponent};
  if (flags.loglin) return {ConvertExponent, ConvertLogarithm};
  return {};
}

double ConvertAxis(double v, bool loglin, bool linlog) {
  if (loglin) v = ConvertExponent(v);
  if (linlog) v = ConvertLogarithm(v);
  return v;
}

}  // namespace vortalis
