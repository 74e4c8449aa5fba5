#pragma once
// Fitting a band list to a histogram without hand-set windows: the
// histogram's k-means populations give one window per band, in list order.
#include <span>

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

}  // namespace vortalis
