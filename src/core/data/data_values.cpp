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

double TData::maxinrow(int e) const {
  const auto row = Row(e);
  return row.empty() ? 0.0 : *std::max_element(row.begin(), row.end());
}

double TData::mininrow(int e) const {
  const auto row = Row(e);
  return row.empty() ? 0.0 : *std::min_element(row.begin(), row.end());
}

double TData::maxincol(int p) const {
  CheckPar(p);
  if (fevents == 0) return 0.0;
  double m = At(0, p);
  for (int e = 1; e < fevents; ++e) m = std::max(m, At(e, p));
  return m;
}

double TData::minincol(int p) const {
  CheckPar(p);
  if (fevents == 0) return 0.0;
  double m = At(0, p);
  for (int e = 1; e < fevents; ++e) m = std::min(m, At(e, p));
  return m;
}

double TData::Absmax() const { return fTable.empty() ? 0.0 : *std::max_element(fTable.begin(), fTable.end()); }

double TData::Absmin() const { return fTable.empty() ? 0.0 : *std::min_element(fTable.begin(), fTable.end()); }

double TData::ParAverage(int p) const {
  CheckPar(p);
  if (fevents == 0) return 0.0;
  double sum = 0;
  for (int e = 0; e < fevents; ++e) sum += At(e, p);
  return sum / fevents;
}

std::vector<double> TData::Average(int start, int stop) {
  std::vector<double> dev;
  return Average(dev, start, stop);
}

std::vector<double> TData::Average(std::vector<double>& dev, int start, int stop) {
  const auto n = static_cast<std::size_t>(fcasesize);
  std::vector<double> mean(n, 0.0);
  dev.assign(n, 0.0);
  if (start == 0 && stop == 0) stop = fevents - 1;
  start = std::max(start, 0);
  stop = std::min(stop, fevents - 1);
  if (start <= stop) {
    const int count = stop - start + 1;
    for (int e = start; e <= stop; ++e) {
      const double* row = fTable.data() + Offset(e, 0);
      for (std::size_t p = 0; p < n; ++p) mean[p] += row[p];
    }
    for (auto& m : mean) m /= count;
    // Two passes, so that large means do not eat the spread.
    if (count > 1) {
      for (int e = start; e <= stop; ++e) {
        const double* row = fTable.data() + Offset(e, 0);
        for (std::size_t p = 0; p < n; ++p) dev[p] += (row[p] - mean[p]) * (row[p] - mean[p]);
      }
      for (auto& d : dev) d = std::sqrt(d / (count - 1));
    }
  }
  fSumma = mean;
  return mean;
}

int TData::ParIndexByName(std::string_view name) const {
  const std::string wanted = UpperCase(Trim(name));
  for (int p = 0; p < fcasesize; ++p)
    if (UpperCase(Trim(fDesc[static_cast<std::size_t>(p)].GetName())) == wanted) return p;
  return -1;
}

bool TData::RenamePar(std::string_view oldName, std::string_view newName) {
  const int p = ParIndexByName(oldName);
  if (p < 0) return false;
  fDesc[static_cast<std::size_t>(p)].SetName(newName);
  return true;
}

void TData::Select(int p) {
  if (p < 0 || p >= fcasesize)
    Selected.clear();
  else
    Selected.push_back(p);
}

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
    fTip[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(RoundHalfEven(c));
  }
}

std::unique_ptr<Histogram> TData::Distribution() const {
  return std::make_unique<Histogram>(
      TMatrixView{fTable.data(), static_cast<std::size_t>(fevents), static_cast<std::size_t>(fcasesize)}, 1024);
}

}  // namespace vortalis
