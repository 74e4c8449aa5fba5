#pragma once
// Helpers shared by the channel operations of data/ and analysis/.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/data/data.h"

namespace vortalis::transform_detail {

struct TRange {
  double min = 0, max = 0;
};

// Smallest and largest value of the object's table; nothing for an empty
// table.
std::optional<TRange> TableRange(const TData& data);
// The range of the object's values, or nothing after a message naming the
// object and `what` the range is for.
std::optional<TRange> UsableRange(const TData& data, const std::string& what);
// A child of `source` holding every one of its events (identity link), named
// after `suffix`, showing the source's colours instead of painting its own.
std::shared_ptr<TData> DerivedChild(const std::shared_ptr<TData>& source, const std::string& suffix,
                                    const TDataList& list);
// A child copy of the source's table, to be transformed in place.
std::shared_ptr<TData> DerivedCopy(const std::shared_ptr<TData>& source, const std::string& suffix,
                                   const TDataList& list);
// Folder and extension of `source`, the given short name.
void NameLike(TData& result, const TData& source, const std::string& shortName);
// After an in-place change: the gated children keep their events and take
// their new values, and the windows hear of it.
bool Changed(TData& data, const TDataList& list);
// The same after an operation that rewrote values (not only dropped events).
bool Rewritten(TData& data, const TDataList& list);

// Calls f(row, e) for every event e in order with its values of every
// channel (a buffer of GetCaseSize() doubles) and writes back what f leaves
// there. Events go through a small buffer a block at a time, so the columns
// are read and written in long runs.
template <class F>
void TransformRows(TData& data, F f) {
  const int cases = data.GetCaseSize(), events = data.Getevents();
  if (cases == 0 || events == 0) return;
  constexpr int kBlock = 256;
  std::vector<std::span<double>> columns;
  for (int p = 0; p < cases; ++p) columns.push_back(data.MutableColumn(p));
  std::vector<double> rows(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(cases));
  for (int start = 0; start < events; start += kBlock) {
    const int n = std::min(kBlock, events - start);
    for (int p = 0; p < cases; ++p)
      for (int k = 0; k < n; ++k)
        rows[static_cast<std::size_t>(k) * cases + p] =
            columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(start + k)];
    for (int k = 0; k < n; ++k) f(rows.data() + static_cast<std::size_t>(k) * cases, start + k);
    for (int p = 0; p < cases; ++p)
      for (int k = 0; k < n; ++k)
        columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(start + k)] =
            rows[static_cast<std::size_t>(k) * cases + p];
  }
}

}  // namespace vortalis::transform_detail
