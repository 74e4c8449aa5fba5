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
    for (std::size_t p = 0; p < channels.size(); ++p) d->Set(static_cast<int>(e), static_cast<int>(p), rows[e][p]);
  return d;
}

inline std::vector<std::vector<double>> Rows(const TData& d) {
  std::vector<std::vector<double>> rows;
  for (int e = 0; e < d.Getevents(); ++e) rows.push_back(d.RowValues(e));
  return rows;
}

// Every value, event after event.
inline std::vector<double> RowMajor(const TData& d) {
  std::vector<double> values;
  for (int e = 0; e < d.Getevents(); ++e)
    for (int p = 0; p < d.GetCaseSize(); ++p) values.push_back(d.At(e, p));
  return values;
}

// Writes `values`, event after event, into the object's table.
inline void FillRowMajor(TData& d, const std::vector<double>& values) {
  std::size_t i = 0;
  for (int e = 0; e < d.Getevents(); ++e)
    for (int p = 0; p < d.GetCaseSize(); ++p) d.Set(e, p, values.at(i++));
}

}  // namespace vortalis::testing
