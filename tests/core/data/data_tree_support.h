#pragma once
// Small trees of data objects for the tests: roots from literal rows and
// children that look like gated children (a named gate, the parent's rows
// read through the link).
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/gate.h"

namespace vortalis::testing {

inline std::shared_ptr<TData> MakeRoot(const std::string& name, const std::vector<std::vector<double>>& rows) {
  const int params = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  auto d = TData::Create(name, static_cast<int>(rows.size()), params);
  for (std::size_t e = 0; e < rows.size(); ++e)
    for (int p = 0; p < params; ++p) d->Set(static_cast<int>(e), p, rows[e][static_cast<std::size_t>(p)]);
  return d;
}

// A child of `parent` holding the parent rows `link`, with a gate named
// `name`, added to `list`.
inline std::shared_ptr<TData> MakeChild(TDataList& list, const std::shared_ptr<TData>& parent, const std::string& name,
                                        std::vector<std::int32_t> link) {
  auto kid = TData::Create(name, parent);
  kid->gate = std::make_unique<TGate>();
  kid->gate->name = name;
  kid->ViewParent(std::move(link));
  list.Add(kid);
  return kid;
}

}  // namespace vortalis::testing
