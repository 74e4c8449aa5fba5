#pragma once
// How a plot axis turns channel values into plotted values. There are two
// rules, and they differ on purpose:
// - ChooseConversion is what the plot window draws with: an axis has either
//   "lin->log" or "log->lin", and "lin->log" wins should both be set.
// - ConvertAxis is what a stored gate records about the axes it was drawn on:
//   both flags may be set in an old record, and then both steps are applied
//   (exponent first), so that gates read from files select what they always
//   selected.

namespace vortalis {

using TLogLinConvert = double (*)(double);
double ConvertIdentity(double x);
double ConvertExponent(double x);   // 10^x
double ConvertLogarithm(double x);  // log10 x, -1 for x <= 0

// The two check boxes of an axis (checking one unchecks the other).
struct TAxisFlags {
  bool linlog = false;  // "lin->log"
  bool loglin = false;  // "log->lin"
  bool operator==(const TAxisFlags&) const = default;
};

struct TAxisConversion {
  TLogLinConvert Convert = ConvertIdentity;
  TLogLinConvert ConvertBack = ConvertIdentity;
};
// "lin->log": logarithm, back by exponent; "log->lin": exponent, back by
// logarithm; neither: identity.
TAxisConversion ChooseConversion(TAxisFlags flags);

// A gate's axis value: 10^v when `loglin`, then log10 (-1 for v <= 0) when `linlog`.
double ConvertAxis(double v, bool loglin, bool linlog);

}  // namespace vortalis
