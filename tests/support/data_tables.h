#pragma once
// Small data objects written out in a test, and their rows read back.
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"

namespace vortalis::testing {

inline std::shared_ptr<TData> MakeTable(const std::string& name, const std::vector<std::string>& channels,
                                        const std::vector<std::vector<double>>& rows) {
  auto d = TData::Create(name, static_cast<int>(rows.size()), static_cast<int>(channels.size()));
  for (std::size_t p = 0; p < channels.size(); ++p) d->Desc(static_cast<int>(p)).SetName(channels[p]);
  for (std::size_t e = 0; e < rows.size(); ++e)
    for (std::size_t p = 0; p < channels.size(); ++p) d->At(static_cast<int>(e), static_cast<int>(p)) = rows[e][p];
  return d;
}

inline std::vector<std::vector<double>> Rows(const TData& d) {
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < d.Getevents(); ++e) rows.emplace_back(d.Row(e).begin(), d.Row(e).end());
  return rows;
}

}  // namespace vortalis::testing
