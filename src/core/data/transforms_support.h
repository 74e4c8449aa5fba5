#pragma once
// Helpers shared by the channel operations of data/ and analysis/.
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/data/data.h"

namespace vortalis::transform_detail {

struct TRange {
  double min = 0, max = 0;
};

// Smallest and largest value of the table in one pass; nothing for an empty
// table.
std::optional<TRange> TableRange(std::span<const double> values);
// The range of the object's values, or nothing after a message naming the
// object and `what` the range is for.
std::optional<TRange> UsableRange(const TData& data, const std::string& what);
// A child of `source` holding every one of its events (identity link), named
// after `suffix`, showing the source's colours instead of painting its own.
std::shared_ptr<TData> DerivedChild(const std::shared_ptr<TData>& source, const std::string& suffix,
                                    const TDataList& list);
// A child copy of the source's table, to be transformed row by row.
std::shared_ptr<TData> DerivedCopy(const std::shared_ptr<TData>& source, const std::string& suffix,
                                   const TDataList& list);
// Folder and extension of `source`, the given short name.
void NameLike(TData& result, const TData& source, const std::string& shortName);
// After an in-place change: the gated children keep their events and take
// their new values, and the windows hear of it.
bool Changed(TData& data, const TDataList& list);
// The same after an operation that rewrote values (not only dropped events).
bool Rewritten(TData& data, const TDataList& list);

}  // namespace vortalis::transform_detail
