/*
 * Counts, for each event of a data node, which of its gated children list that event. The events
 * fall into 2^g sign combinations, coded as "+"/"-" strings, which are turned into percentages.
 * TCombinationTable adds one percentage column per node, matching gates by short name to the first
 * node's gates, and can export the table as a data object.
 */
#include "core/analysis/combination.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/number_text.h"
#include "core/data/data.h"

namespace vortalis {

std::string CombinationCode(std::size_t row, int gates) {
  std::string code(static_cast<std::size_t>(gates), '-');
  // The first gate is the most significant bit: row 5 with 3 gates gives "+-+".
  for (int c = 0; c < gates; ++c)
    if ((row >> (gates - 1 - c)) & 1u) code[static_cast<std::size_t>(c)] = '+';
  return code;
}

// One cursor per sorted list walks alongside the ascending event index, so each entry is visited
// once. Entries at or above `events` are never reached. Example: 4 events with lists {0, 2} and
// {2, 3} give the masks 2, 0, 3, 1 and counts {1, 1, 1, 1}.
std::vector<std::int64_t> CombinationCounts(int events, std::span<const std::span<const std::int32_t>> lists) {
  const std::size_t g = lists.size();
  if (g > static_cast<std::size_t>(kMaxCombinationGates))
    throw std::invalid_argument("CombinationCounts: more than " + std::to_string(kMaxCombinationGates) + " gates");
  // Sorted copies only of lists that need them.
  std::vector<std::vector<std::int32_t>> sorted(g);
  std::vector<const std::int32_t*> cursor(g), end(g);
  for (std::size_t k = 0; k < g; ++k) {
    std::span<const std::int32_t> l = lists[k];
    if (!std::is_sorted(l.begin(), l.end())) {
      sorted[k].assign(l.begin(), l.end());
      std::sort(sorted[k].begin(), sorted[k].end());
      l = sorted[k];
    }
    cursor[k] = l.data();
    end[k] = l.data() + l.size();
    // Entries below the first event cannot match any event.
    while (cursor[k] != end[k] && *cursor[k] < 0) ++cursor[k];
  }
  std::vector<std::int64_t> counts(std::size_t{1} << g, 0);
  for (std::int32_t e = 0; e < events; ++e) {
    std::size_t m = 0;
    for (std::size_t k = 0; k < g; ++k) {
      m <<= 1;
      if (cursor[k] != end[k] && *cursor[k] == e) {
        m |= 1;
        // A repeated entry still stands for one event.
        while (cursor[k] != end[k] && *cursor[k] == e) ++cursor[k];
      }
    }
    ++counts[m];
  }
  return counts;
}

std::vector<double> CombinationPercents(std::span<const std::int64_t> counts) {
  std::int64_t sum = 0;
  for (auto c : counts) sum += c;
  std::vector<double> p(counts.size(), 0.0);
  // With a zero total, every percentage stays 0. Counts {1, 1, 1, 1} give 25 each.
  if (sum > 0)
    for (std::size_t i = 0; i < counts.size(); ++i) p[i] = 100.0 * static_cast<double>(counts[i]) / sum;
  return p;
}

std::vector<std::shared_ptr<TData>> GateKids(const TData& node, const TDataList& list) {
  auto kids = node.GetKids(list);
  // Children without a gate do not take part in combinations.
  std::erase_if(kids, [](const auto& k) { return k->gate == nullptr; });
  return kids;
}

std::vector<double> CombinationOf(const TData& node, const TDataList& list, std::span<const std::string> gateNames) {
  const auto kids = GateKids(node, list);
  if (kids.size() != gateNames.size()) throw std::runtime_error("Number of gates differs");
  if (gateNames.size() > static_cast<std::size_t>(kMaxCombinationGates))
    throw std::runtime_error("A combination table takes at most " + std::to_string(kMaxCombinationGates) + " gates");
  std::vector<bool> used(kids.size(), false);
  std::vector<std::span<const std::int32_t>> lists;
  for (const auto& name : gateNames) {
    std::size_t k = 0;
    while (k < kids.size() && (used[k] || kids[k]->GetShortName() != name)) ++k;
    if (k == kids.size()) throw std::runtime_error("Names of the gates must be the same");
    used[k] = true;
    lists.emplace_back(kids[k]->link());
  }
  return CombinationPercents(CombinationCounts(node.Getevents(), lists));
}

void TCombinationTable::Add(const TData& node, const TDataList& list) {
  // The first column takes the node's own gates in order. Later nodes must have the same names in
  // any order, and their percentages follow that gate order. fGates changes only after
  // CombinationOf succeeds, so a throw leaves the table as it was.
  std::vector<std::string> names = fGates;
  if (fColumns.empty()) {
    names.clear();
    for (const auto& k : GateKids(node, list)) names.push_back(k->GetShortName());
  }
  auto percents = CombinationOf(node, list, names);
  fGates = std::move(names);
  fColumns.push_back({node.GetFullName(), std::move(percents)});
}

std::string TCombinationTable::CellText(double percent) { return FormatGeneral(percent, 5); }

std::shared_ptr<TData> TCombinationTable::ToData(const std::string& name) const {
  const int rows = static_cast<int>(Rows());
  auto d = TData::Create(name, static_cast<int>(fColumns.size()), rows);
  // Each combination p becomes a descriptor named by its code, and each added node becomes event
  // e, named by its header.
  for (int p = 0; p < rows; ++p) d->Desc(p).SetName(CombinationCode(static_cast<std::size_t>(p), static_cast<int>(fGates.size())));
  for (std::size_t e = 0; e < fColumns.size(); ++e) {
    d->Eventnames.push_back(fColumns[e].header);
    for (int p = 0; p < rows; ++p) d->Set(static_cast<int>(e), p, fColumns[e].percents[static_cast<std::size_t>(p)]);
  }
  return d;
}

}  // namespace vortalis
