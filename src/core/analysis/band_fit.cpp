#include "core/analysis/band_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/analysis/kmeans.h"
#include "core/base/number_text.h"

namespace vortalis {

namespace {

// Windows are stored as singles; rounded outwards so that the end points
// stay inside.
float SingleAtOrBelow(double x) {
  const auto f = static_cast<float>(x);
  return f > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float SingleAtOrAbove(double x) {
  const auto f = static_cast<float>(x);
  return f < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

bool FitWithAutomaticStart(TBandList& list, std::span<const double> X, std::span<const double> Y, int baseOrder) {
  if (X.size() != Y.size()) throw std::invalid_argument("FitWithAutomaticStart: X and Y differ in length");
  const int bands = list.Count();
  if (bands == 0) throw std::invalid_argument("there is no band to fit");
  std::vector<TMeanStddev> populations;
  try {
    populations = KMeans(Y, bands, false);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("cannot place " + std::to_string(bands) + " bands on a histogram of " +
                                std::to_string(Y.size()) + " bins: " + e.what());
  }
  if (static_cast<int>(populations.size()) < bands) {
    list.LastError = "the histogram holds " + std::to_string(populations.size()) + " populations for " +
                     std::to_string(bands) + " bands";
    list.LastPasses = 0;
    return false;
  }
  const auto at = [&](std::int32_t bin) {
    return X[static_cast<std::size_t>(std::clamp<std::int32_t>(bin, 0, static_cast<std::int32_t>(X.size()) - 1))];
  };
  for (int i = 0; i < bands; ++i) {
    const TMeanStddev& p = populations[static_cast<std::size_t>(i)];
    TBandPars& band = list[i];
    band.Band.X = SingleAtOrBelow(i == 0 ? X.front() : at(p.n1));
    band.Band.Y = SingleAtOrAbove(i == bands - 1 ? X.back() : at(p.n2));
  }
  for (int i = 0; i < bands; ++i)
    if (auto* mixture = dynamic_cast<TGaussMixture*>(&list[i])) mixture->PreFit(X, Y);
  return list.Fit(X, Y, baseOrder);
}

namespace {

// The points the list's last fit used: all of them with an enabled
// baseline, else the list's window.
void FittedPoints(const TBandList& list, std::span<const double> X, std::span<const double> Y,
                  std::span<const double>& xw, std::span<const double>& yw) {
  xw = X;
  yw = Y;
  if (!list.Base().GetEnabled()) CutWindow(X, Y, list.Left(), list.Right(), xw, yw);
}

int FreeParameters(const TEvalFunction& f) {
  int n = 0;
  for (int i = 0; i < f.ParCount(); ++i)
    if (!f.GetParFix(i) && f.GetAmin(i) < f.GetAmax(i)) ++n;
  return n;
}

}  // namespace

double FitChi2(const TBandList& list, std::span<const double> X, std::span<const double> Y) {
  std::span<const double> xw, yw;
  FittedPoints(list, X, Y, xw, yw);
  double chi2 = 0;
  for (std::size_t i = 0; i < xw.size(); ++i) {
    const double f = list.Eval(xw[i]);
    chi2 += (yw[i] - f) * (yw[i] - f) / std::max(f, 1.0);
  }
  return chi2;
}

TFitJudgement JudgeFit(const TBandList& list, std::span<const double> X, std::span<const double> Y) {
  TFitJudgement j;
  std::span<const double> xw, yw;
  FittedPoints(list, X, Y, xw, yw);
  j.points = static_cast<int>(xw.size());
  j.chi2 = FitChi2(list, X, Y);
  for (int i = 0; i < list.Count(); ++i) {
    const TBandPars& band = list[i];
    if (!band.GetEnabled()) continue;
    j.freeParameters += FreeParameters(band);
    for (const std::string& p : band.ParametersOnBounds())
      j.onBounds.push_back((band.Name.empty() ? "band " + std::to_string(i + 1) : band.Name) + " " + p);
  }
  if (list.Base().GetEnabled()) j.freeParameters += FreeParameters(list.Base());
  const int dof = j.points - j.freeParameters;
  j.reducedChi2 = dof > 0 ? j.chi2 / dof : std::numeric_limits<double>::infinity();
  j.poor = !(j.reducedChi2 <= kPoorReducedChi2) || !j.onBounds.empty();
  return j;
}

std::string TFitJudgement::Warning() const {
  if (!poor) return {};
  const int dof = points - freeParameters;
  std::string text = "poor fit: ";
  if (dof <= 0) {
    text += std::to_string(freeParameters) + " free parameters on " + std::to_string(points) + " points";
  } else {
    text += "reduced chi-square " + FormatFixed(reducedChi2, 1) + " (chi-square " + FormatShortest(chi2) + " over " +
            std::to_string(dof) + " degrees of freedom; a fit that describes the counts gives about 1, this one " +
            (reducedChi2 > kPoorReducedChi2 ? "passes " : "stays under ") + FormatShortest(kPoorReducedChi2) + ")";
  }
  for (const std::string& b : onBounds) text += "; " + b;
  return text;
}

}  // namespace vortalis
