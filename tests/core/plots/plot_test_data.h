#pragma once
// Small data objects for the plot tests: three channels A, B, C from literal
// rows, optionally with a filter of two principal components over A and C.
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "core/data/data.h"
#include "core/data/data_filter.h"

namespace vortalis::testing {

inline std::shared_ptr<TData> MakeData(const std::vector<std::vector<double>>& rows, bool withFilter = false) {
  auto d = TData::Create("D", static_cast<int>(rows.size()), 3);
  for (std::size_t e = 0; e < rows.size(); ++e)
    for (std::size_t p = 0; p < rows[e].size(); ++p) d->Set(static_cast<int>(e), static_cast<int>(p), rows[e][p]);
  if (withFilter) {
    d->filter = std::make_unique<TDataFilter>();
    d->filter->SetIndices({0, 2});
    d->filter->SetEvects({{0.6, 0.8}, {0.8, -0.6}});
  }
  return d;
}

inline std::shared_ptr<TData> RandomData(int events, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.01, 10.0);
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(events));
  for (auto& r : rows) r = {u(gen), u(gen), u(gen)};
  return MakeData(rows);
}

}  // namespace vortalis::testing
