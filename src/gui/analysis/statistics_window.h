#pragma once
// "Statistics": one table of every population of the chosen samples, with
// counts, percentages and the chosen statistics of the chosen channels; the
// samples side by side. Follows gate edits and removals; copies the table
// as tab-separated text and exports it as CSV.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis/statistics.h"
#include "core/data/data_list.h"

class QListWidget;
class QMdiArea;
class QPushButton;
class QTableWidget;

namespace vortalis {

class StatisticsWindow : public QWidget, private TDataListObserver {
  Q_OBJECT
 public:
  // `samples`: the objects whose trees are tabulated (usually roots).
  StatisticsWindow(std::vector<std::shared_ptr<TData>> samples, TDataList& list, QWidget* parent = nullptr);
  ~StatisticsWindow() override;

  static StatisticsWindow* Open(QMdiArea* area, std::vector<std::shared_ptr<TData>> samples);

  // The table as text fields: the header line, then one line per population.
  // Numbers in the shortest text that reads back to the same value.
  std::vector<std::vector<std::string>> TableFields() const;
  // Tab-separated lines, as the "Copy" button puts them on the clipboard.
  QString TableText() const;
  void CopyTable() const;
  // Asks for a file name and writes the table as CSV.
  void ExportCsv();
  // Computes the table again from the objects' current events.
  void Refresh();

  QListWidget* Channels = nullptr;
  QListWidget* StatisticsChoice = nullptr;
  QTableWidget* Table = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* ExportButton = nullptr;

 private:
  void ItemAboutToBeAdded(const std::shared_ptr<TData>&) override {}
  void ItemAdded(const std::shared_ptr<TData>& data) override;
  void ItemAboutToBeRemoved(const std::shared_ptr<TData>&) override {}
  void ItemRemoved(const std::shared_ptr<TData>& data) override;
  void AboutToClear() override {}
  void Cleared() override;
  // The object belongs to one of the tabulated trees.
  bool Shows(const TData& data) const;
  void ScheduleRefresh();
  // The table again: every population measured anew, or (`keep`) only the
  // changed ones and those below them.
  void Update(bool keep);
  void FillChoices();
  void SaveChoices() const;
  std::vector<std::string> ChosenChannels() const;
  std::vector<TStatistic> ChosenStatistics() const;

  std::vector<std::shared_ptr<TData>> fSamples;
  TDataList& fList;
  std::vector<std::vector<TPopulationStatistics>> fStats;
  std::vector<std::string> fChannels;
  std::vector<TStatistic> fKinds;
  bool fRefreshPending = false;
  // Objects changed since the last table (compared, never followed), and
  // whether a change (a removal, other channels) needs every population.
  std::vector<const TData*> fChanged;
  bool fMeasureAll = true;
};

}  // namespace vortalis
