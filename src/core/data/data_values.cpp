// Value queries of the data object: extremes, averages, channel lookup by
// name, channel selection, tag channel, distribution.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/histogram.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/data.h"

namespace vortalis {

// Checks the event index first, then scans that event's channels. With no channels the result is
// 0.0. For example, a row {3, -1, 7} gives 7.
double TData::maxinrow(int e) const {
  CheckEvent(e);
  double m = fcasesize > 0 ? At(e, 0) : 0.0;
  for (int p = 1; p < fcasesize; ++p) m = std::max(m, At(e, p));
  return m;
}

// Same scan as maxinrow, keeping the smallest value: a row {3, -1, 7} gives -1. With no channels
// the result is 0.0.
double TData::mininrow(int e) const {
  CheckEvent(e);
  double m = fcasesize > 0 ? At(e, 0) : 0.0;
  for (int p = 1; p < fcasesize; ++p) m = std::min(m, At(e, p));
  return m;
}

// An empty column yields 0.0 rather than a sentinel, so a caller cannot tell "no events" from a
// true maximum of zero.
double TData::maxincol(int p) const {
  const TColumn c = Column(p);
  if (c.empty()) return 0.0;
  double m = c[0];
  for (std::size_t e = 1; e < c.size(); ++e) m = std::max(m, c[e]);
  return m;
}

double TData::minincol(int p) const {
  const TColumn c = Column(p);
  if (c.empty()) return 0.0;
  double m = c[0];
  for (std::size_t e = 1; e < c.size(); ++e) m = std::min(m, c[e]);
  return m;
}

// Takes the largest of the per-column maxima. With no events or no channels the result is 0.0, and
// maxincol(0) is never reached.
double TData::Absmax() const {
  if (fevents == 0 || fcasesize == 0) return 0.0;
  double m = maxincol(0);
  for (int p = 1; p < fcasesize; ++p) m = std::max(m, maxincol(p));
  return m;
}

double TData::Absmin() const {
  if (fevents == 0 || fcasesize == 0) return 0.0;
  double m = minincol(0);
  for (int p = 1; p < fcasesize; ++p) m = std::min(m, minincol(p));
  return m;
}

// Arithmetic mean of one channel over all events. An empty column gives 0.0.
double TData::ParAverage(int p) const {
  const TColumn c = Column(p);
  if (c.empty()) return 0.0;
  double sum = 0;
  for (std::size_t e = 0; e < c.size(); ++e) sum += c[e];
  return sum / static_cast<double>(c.size());
}

// Discards the standard deviations that the two-argument overload computes.
std::vector<double> TData::Average(int start, int stop) {
  std::vector<double> dev;
  return Average(dev, start, stop);
}

// Computes the mean and sample standard deviation (divisor count - 1) of every channel over events
// start..stop inclusive. For example, values 1, 2, 3 give mean 2 and deviation 1. After clamping,
// an empty range leaves both vectors all zeros.
std::vector<double> TData::Average(std::vector<double>& dev, int start, int stop) {
  const auto n = static_cast<std::size_t>(fcasesize);
  std::vector<double> mean(n, 0.0);
  dev.assign(n, 0.0);
  // Asking for start = stop = 0 means every event, so event 0 alone cannot be requested this way.
  if (start == 0 && stop == 0) stop = fevents - 1;
  start = std::max(start, 0);
  stop = std::min(stop, fevents - 1);
  if (start <= stop) {
    const int count = stop - start + 1;
    for (std::size_t p = 0; p < n; ++p) {
      const TColumn c = Column(static_cast<int>(p));
      double sum = 0;
      for (int e = start; e <= stop; ++e) sum += c[static_cast<std::size_t>(e)];
      mean[p] = sum / count;
      // Two passes, so that large means do not eat the spread.
      if (count > 1) {
        double squares = 0;
        for (int e = start; e <= stop; ++e) {
          const double d = c[static_cast<std::size_t>(e)] - mean[p];
          squares += d * d;
        }
        // With a single event the deviation stays 0 instead of dividing by zero.
        dev[p] = std::sqrt(squares / (count - 1));
      }
    }
  }
  // fSumma is overwritten on every call, with zeros when the range was empty.
  fSumma = mean;
  return mean;
}

// Case-insensitive match on trimmed names. The first matching channel wins, and -1 means none
// matched.
int TData::ParIndexByName(std::string_view name) const {
  const std::string wanted = UpperCase(Trim(name));
  for (int p = 0; p < fcasesize; ++p)
    if (UpperCase(Trim(fDesc[static_cast<std::size_t>(p)].GetName())) == wanted) return p;
  return -1;
}

// Renames only the first channel that ParIndexByName finds.
bool TData::RenamePar(std::string_view oldName, std::string_view newName) {
  const int p = ParIndexByName(oldName);
  if (p < 0) return false;
  fDesc[static_cast<std::size_t>(p)].SetName(newName);
  return true;
}

// Any out-of-range index clears the whole selection. A valid index is appended without checking
// for repeats.
void TData::Select(int p) {
  if (p < 0 || p >= fcasesize)
    Selected.clear();
  else
    Selected.push_back(p);
}

// The index is stored even when out of range, and then the tag list is emptied.
void TData::Settipchannel(int p) {
  ftipchannel = p;
  if (p < 0 || p >= fcasesize) {
    fTip.clear();
    return;
  }
  fTip.resize(static_cast<std::size_t>(fevents));
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  for (int e = 0; e < fevents; ++e) {
    const double v = At(e, p);
    // A tag outside the 32-bit range (or NaN) has no meaning; clamp it.
    const double c = std::isnan(v) ? 0.0 : std::clamp(v, lo, hi);
    // Rounds half to even: 2.5 becomes 2, 3.5 becomes 4, and 1e10 is clamped to 2147483647.
    fTip[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(RoundHalfEven(c));
  }
}

std::unique_ptr<Histogram> TData::Distribution() const {
  // Every value counts once, whatever its place: the layout does not matter.
  const auto size = static_cast<std::size_t>(fevents) * static_cast<std::size_t>(fcasesize);
  std::vector<double> values(size);
  for (int p = 0; p < fcasesize; ++p)
    Column(p).CopyTo(0, static_cast<std::size_t>(fevents), values.data() + static_cast<std::size_t>(p) * fevents);
  return std::make_unique<Histogram>(TMatrixView{values.data(), 1, size}, 1024);
}

}  // namespace vortalis
