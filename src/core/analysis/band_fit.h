#pragma once
// Fitting a band list to a histogram without hand-set windows: the
// histogram's k-means populations give one window per band, in list order.
#include <span>
#include <string>
#include <vector>

#include "core/analysis/band_list.h"

namespace vortalis {

// Sets each band's window from the k-means populations of the counts Y
// (bin centres X ascending; the first window reaches down to X's start and
// the last up to its end), pre-fits the mixtures and fits the whole list
// (with the baseline of `baseOrder` when it is enabled). False with the
// reason in list.LastError when the histogram holds fewer populations than
// bands or the fit fails. Throws std::invalid_argument when the histogram
// has too few bins for the bands or no counts at all.
bool FitWithAutomaticStart(TBandList& list, std::span<const double> X, std::span<const double> Y, int baseOrder);

// Pearson's chi-square of the list's curve f against counts y: the sum of
// (y - f)^2 / max(f, 1) over the points its last fit used (all of them with
// an enabled baseline, else the list's window).
double FitChi2(const TBandList& list, std::span<const double> X, std::span<const double> Y);

// A reduced chi-square above this is far more than Poisson counts leave
// behind (they give about 1): the bands do not describe the histogram.
inline constexpr double kPoorReducedChi2 = 10;

// What a converged fit is worth. A minimizer that settled may still have
// settled far from the data (a poor start) or be held by a bound.
struct TFitJudgement {
  double chi2 = 0;          // FitChi2
  int points = 0;           // the points the fit used
  int freeParameters = 0;   // bands and baseline
  double reducedChi2 = 0;   // chi2 / (points - freeParameters)
  std::vector<std::string> onBounds;  // "<band> parameter k at its upper bound v"
  bool poor = false;
  // "poor fit: reduced chi-square 270.6 (chi-square 270587 over 1000
  // degrees of freedom, at most 10 expected); comb1 parameter 3 at ...";
  // empty for a sound fit.
  std::string Warning() const;
};

// Judges the list's last fit against (X, Y): poor when the reduced
// chi-square passes kPoorReducedChi2, when there are no degrees of freedom
// left, or when a free parameter sits on a bound.
TFitJudgement JudgeFit(const TBandList& list, std::span<const double> X, std::span<const double> Y);

}  // namespace vortalis
