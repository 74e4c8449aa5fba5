#include "core/data/transforms.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/transforms_support.h"

namespace vortalis {

using namespace transform_detail;

std::shared_ptr<TData> Logarithm(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  const auto range = UsableRange(*source, "a log scale");
  if (!range) return nullptr;
  auto result = DerivedChild(source, "Log", list);
  const double m = range->min;
  const double k = 9999.0 / (range->max - range->min);
  for (int p = 0; p < source->GetCaseSize(); ++p) {
    const TColumn from = source->Column(p);
    const std::span<double> to = result->MutableColumn(p);
    for (std::size_t e = 0; e < to.size(); ++e) to[e] = 256.0 * std::log10((from[e] - m) * k + 1.0);
  }
  result->SetLogScale(true);
  return result;
}

std::shared_ptr<TData> Logratio(const std::shared_ptr<TData>& source, const std::vector<int>& channels,
                                const TDataList& list) {
  if (!source || channels.empty()) return nullptr;
  const int cases = source->GetCaseSize();
  for (const int c : channels)
    if (c < 0 || c >= cases)
      throw std::out_of_range("Logratio: channel " + std::to_string(c) + " of " + std::to_string(cases));
  auto result = DerivedCopy(source, "Logratio", list);
  const std::size_t n = channels.size();
  const double total = cases;
  std::vector<double> w(n);
  TransformRows(*result, [&](double* row, int) {
    double s = 0, m = row[channels[0]];
    for (std::size_t i = 0; i < n; ++i) {
      w[i] = row[channels[i]];
      s += w[i];
      m = std::min(m, w[i]);
    }
    // Closure onto the simplex; negative entries shift the whole vector.
    const double shift = m < 0 ? m : 0.0;
    const double divisor = m < 0 ? s - static_cast<double>(n) * m : s;
    if (divisor != 0)
      for (auto& x : w) x = (x - shift) / divisor;
    double g = 0;
    for (const double x : w)
      if (x > 0) g += std::log(x);
    g /= total;
    // Only a row of equal negative values is left unclosed; its entries have
    // no logarithm and count as zeros.
    for (std::size_t i = 0; i < n; ++i) row[channels[i]] = w[i] > 0 ? std::log(w[i]) - g : 0.0;
  });
  return result;
}

void HypersphericalRow(double* row, int n) {
  if (n < 2) return;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += row[i] * row[i];
  if (sum == 0) return;
  const double r = std::sqrt(sum);
  // Walk down from the end: the tail's square sum grows by one value per step,
  // and row[i] is still the input when angle i + 1 is written.
  double tail = row[n - 1] * row[n - 1];
  const double last = row[n - 1];
  for (int i = n - 2; i >= 0; --i) {
    const double c = i == n - 2 ? last : std::sqrt(tail);
    const double v = row[i];
    row[i + 1] = std::atan2(c, v);
    tail += v * v;
  }
  row[0] = r;
}

std::shared_ptr<TData> Spherical(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  auto result = DerivedCopy(source, "Spheral", list);
  const int n = result->GetCaseSize();
  TransformRows(*result, [n](double* row, int) { HypersphericalRow(row, n); });
  for (int p = 0; p < n; ++p) result->Desc(p).SetName(p == 0 ? std::string("R") : "Phi" + std::to_string(p));
  return result;
}

std::shared_ptr<TData> Transpose(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  const int events = source->Getevents(), cases = source->GetCaseSize();
  auto result = TData::Create("", cases, events);
  NameLike(*result, *source, list.CreateName(*source, "Trp"));
  // Event e of the source becomes channel e of the result.
  for (int e = 0; e < events; ++e) source->CopyRow(e, result->MutableColumn(e));
  if (static_cast<int>(source->Eventnames.size()) == events && events > 0) {
    for (int e = 0; e < events; ++e) result->Desc(e).SetName(source->Eventnames[static_cast<std::size_t>(e)]);
    result->Eventnames = source->ParNames();
  }
  return result;
}

std::shared_ptr<TData> DeleteChannels(const std::shared_ptr<TData>& source, const std::vector<int>& ticked,
                                      const TDataList& list) {
  if (!source) return nullptr;
  const int cases = source->GetCaseSize();
  std::vector<bool> remove(static_cast<std::size_t>(cases), false);
  for (const int c : ticked)
    if (c >= 0 && c < cases) remove[static_cast<std::size_t>(c)] = true;
  std::vector<int> kept;
  for (int c = 0; c < cases; ++c)
    if (!remove[static_cast<std::size_t>(c)]) kept.push_back(c);
  if (kept.empty() || static_cast<int>(kept.size()) == cases) return nullptr;
  TGate gate(kept, TGateType::gtSubChannel);
  gate.color = source->GetNativeColor();
  auto child = Gated(source, gate, list);
  if (!child) return nullptr;
  // All of the source's events: painting them in one colour would wipe the
  // colours of the source's gates.
  child->SetColorDisabled(true, list);
  return child;
}

std::shared_ptr<TData> CutPart(const std::shared_ptr<TData>& source, int start, int stop, const TDataList& list) {
  if (!source) return nullptr;
  start = std::max(start, 0);
  stop = std::min(stop, source->Getevents() - 1);
  if (start > stop) return nullptr;
  auto child = TData::Create(list.CreateName(*source, "bit"), source);
  std::vector<std::int32_t> link(static_cast<std::size_t>(stop - start + 1));
  std::iota(link.begin(), link.end(), start);
  child->ViewParent(std::move(link));
  child->SetColorDisabled(true, list);
  // A piece cut out is a copy: later changes of the source do not reach it.
  child->OwnValues();
  return child;
}

}  // namespace vortalis
