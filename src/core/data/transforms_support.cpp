#include "core/data/transforms_support.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/base/messages.h"
#include "core/data/gating.h"

namespace vortalis::transform_detail {

// Smallest and largest value of the table in one pass; nothing for an empty
// table.
std::optional<TRange> TableRange(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  TRange r{values[0], values[0]};
  for (const double v : values) {
    r.min = std::min(r.min, v);
    r.max = std::max(r.max, v);
  }
  return r;
}

// The table's range when it has one (largest > smallest); otherwise tells the
// user why `what` cannot be done.
std::optional<TRange> UsableRange(const TData& data, const std::string& what) {
  const auto range = TableRange(data.Values());
  if (range && range->max > range->min) return range;
  ShowMessage(range ? "All values of \"" + data.GetFullName() + "\" are equal: there is no range for " + what + "."
                    : "\"" + data.GetFullName() + "\" has no values for " + what + ".");
  return std::nullopt;
}

// A child of `source` holding every one of its events (identity link), named
// after `suffix`, showing the source's colours instead of painting its own.
std::shared_ptr<TData> DerivedChild(const std::shared_ptr<TData>& source, const std::string& suffix,
                                    const TDataList& list) {
  auto child = TData::Create(list.CreateName(*source, suffix), source);
  std::vector<std::int32_t> link(static_cast<std::size_t>(source->Getevents()));
  std::iota(link.begin(), link.end(), 0);
  child->SetLink(std::move(link));
  child->SetColorDisabled(true, list);
  return child;
}

// A child copy of the source's table, to be transformed row by row.
std::shared_ptr<TData> DerivedCopy(const std::shared_ptr<TData>& source, const std::string& suffix,
                                   const TDataList& list) {
  auto child = DerivedChild(source, suffix, list);
  const auto from = source->Values();
  std::copy(from.begin(), from.end(), child->Values().begin());
  return child;
}

// Folder and extension of `source`, the given short name.
void NameLike(TData& result, const TData& source, const std::string& shortName) {
  result.SetFileName(source.GetPath() + "x" + source.GetExtension());
  result.SetShortName(shortName);
}

bool Changed(TData& data, const TDataList& list) {
  RefreshGatedValues(data, list);
  data.Announce();
  return true;
}

bool Rewritten(TData& data, const TDataList& list) {
  data.valuesRewritten = true;
  return Changed(data, list);
}

}  // namespace vortalis::transform_detail
