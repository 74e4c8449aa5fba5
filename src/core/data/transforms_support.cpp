#include "core/data/transforms_support.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/base/messages.h"
#include "core/data/gating.h"

namespace vortalis::transform_detail {

std::optional<TRange> TableRange(const TData& data) {
  if (data.Getevents() == 0 || data.GetCaseSize() == 0) return std::nullopt;
  TRange r{data.At(0, 0), data.At(0, 0)};
  for (int p = 0; p < data.GetCaseSize(); ++p) {
    const TColumn c = data.Column(p);
    for (std::size_t e = 0; e < c.size(); ++e) {
      r.min = std::min(r.min, c[e]);
      r.max = std::max(r.max, c[e]);
    }
  }
  return r;
}

// The table's range when it has one (largest > smallest); otherwise tells the
// user why `what` cannot be done.
std::optional<TRange> UsableRange(const TData& data, const std::string& what) {
  const auto range = TableRange(data);
  if (range && range->max > range->min) return range;
  ShowMessage(range ? "All values of \"" + data.GetFullName() + "\" are equal: there is no range for " + what + "."
                    : "\"" + data.GetFullName() + "\" has no values for " + what + ".");
  return std::nullopt;
}

// Until its values are written the child reads the source's: nothing is
// allocated or filled for values that are about to be computed.
std::shared_ptr<TData> DerivedChild(const std::shared_ptr<TData>& source, const std::string& suffix,
                                    const TDataList& list) {
  auto child = TData::Create(list.CreateName(*source, suffix), source);
  std::vector<std::int32_t> link(static_cast<std::size_t>(source->Getevents()));
  std::iota(link.begin(), link.end(), 0);
  child->ViewParent(std::move(link));
  child->SetColorDisabled(true, list);
  return child;
}

std::shared_ptr<TData> DerivedCopy(const std::shared_ptr<TData>& source, const std::string& suffix,
                                   const TDataList& list) {
  auto child = DerivedChild(source, suffix, list);
  child->OwnValues();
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
