#pragma once
// The combination table: for samples that carry the same set of gates, the
// percentage of events in every combination of inside/outside those gates.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vortalis {

class TData;
class TDataList;

// More gates would make more rows than a table can show (2^G of them).
constexpr int kMaxCombinationGates = 16;

// The "+"/"-" code of row `row` (0-based) of a table of `gates` gates: the
// first gate is the most significant bit.
std::string CombinationCode(std::size_t row, int gates);

// Counts of every combination over `events` parent events: each list holds
// the parent events one gate holds, in ascending order, and is walked with
// one cursor. Lists that are not ascending are sorted first (a copy).
std::vector<std::int64_t> CombinationCounts(int events, std::span<const std::span<const std::int32_t>> lists);

// Counts as percentages of their sum; all 0 when the sum is 0.
std::vector<double> CombinationPercents(std::span<const std::int64_t> counts);

// The gates of a node: its listed children that carry a gate, in list order.
std::vector<std::shared_ptr<TData>> GateKids(const TData& node, const TDataList& list);

// Percentages of every combination of the node's gates, taken in the order
// of `gateNames`. Throws "Number of gates differs" or "Names of the gates
// must be the same" when the node's gates do not match.
std::vector<double> CombinationOf(const TData& node, const TDataList& list, std::span<const std::string> gateNames);

class TCombinationTable {
 public:
  struct TColumnEntry {
    std::string header;  // the data object's full name
    std::vector<double> percents;
  };

  // The first node fixes the gate names (its gates in list order); every
  // node gets a column. Throws as CombinationOf does, adding nothing.
  void Add(const TData& node, const TDataList& list);

  const std::vector<std::string>& gates() const { return fGates; }
  const std::vector<TColumnEntry>& pm() const { return fColumns; }
  std::size_t Rows() const { return std::size_t{1} << fGates.size(); }
  // A value as the table shows it: general format, 5 significant digits.
  static std::string CellText(double percent);

  // One event per column (named by its header), one parameter per
  // combination (named by its code), holding the percentages.
  std::shared_ptr<TData> ToData(const std::string& name) const;

 private:
  std::vector<std::string> fGates;
  std::vector<TColumnEntry> fColumns;
};

}  // namespace vortalis
