#pragma once
// Phenotyping: the events of several samples ("tubes") classified by one
// threshold per tube and marker ("die"), counted per positive/negative
// combination; the set-up saved as a ".phe" project and a ".mab" table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

class TData;

// [die][event] values of one tube.
using TTube = std::vector<std::vector<double>>;

// "+" for each die whose bit is set in `code`, "-" otherwise; die 0 is the
// most significant bit ("+-+" is code 5 of three dies).
std::string PhenotypeLabel(int code, int dies);

// gramma[tube][code]: per tube the events of each code, a die counting as
// positive at or above its threshold. thresholds[tube][die]. Nothing is
// counted for a tube without dies.
std::vector<std::vector<std::int32_t>> CountPhenotypes(const std::vector<TTube>& tubes,
                                                       const std::vector<std::vector<double>>& thresholds);

class TPhenotyping {
 public:
  std::vector<std::shared_ptr<TData>> datas;
  std::vector<TTube> Tubes;
  std::vector<TColor> Group;                      // per tube, 0 = no group
  std::vector<std::vector<double>> Marks;         // thresholds [tube][die]
  std::vector<std::vector<std::int32_t>> gramma;  // [tube][2^D]
  std::int32_t maxval = 0;
  double M = 0;  // the largest value over all tubes and dies
  // The MAB table: row 0 a header, then a row per tube; column 0 the row
  // number, then the marker name of each die.
  std::vector<std::vector<std::string>> mabs{{"", ""}, {"1", ""}};

  int TubeCount() const { return static_cast<int>(Tubes.size()); }
  int DieCount() const { return Tubes.empty() ? 0 : static_cast<int>(Tubes[0].size()); }

  void Add(const std::shared_ptr<TData>& d) { datas.push_back(d); }
  // Rebuilds tubes, groups, thresholds (M / 2), the MAB table and the counts
  // from `datas`.
  void FillTubes();
  // Recounts gramma and maxval from the thresholds.
  void Count();
  // Moves die `die`'s threshold of `tube` and of every tube of its group
  // (of every ungrouped tube when `lock` is set and the tube has no group).
  void MoveThreshold(int tube, int die, double value, bool lock);

  void RenumberMabs();
  std::string MabText() const;
  // Fields split at ",", empty ones skipped, into columns 1... of rows 1...
  void ReadMabText(const std::string& text);
  // The chart title of tube i, die j: MAB cell (i + 1, j + 1).
  std::string Title(int tube, int die) const;

  void SaveProject(const std::string& file) const;
  // Replaces the data objects by the listed files, refills the tubes and
  // restores groups, thresholds (only when the tube and die counts match)
  // and the MAB table. A listed folder is opened as a plate. A file that
  // cannot be read throws.
  void LoadProject(const std::string& file);
};

}  // namespace vortalis
