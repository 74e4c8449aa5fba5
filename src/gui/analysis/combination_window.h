#pragma once
// "Table" (the "Combine" command): the percentage of events in every
// combination of inside/outside the gates of the added objects, one column
// per object; the table can become a data set of its own.
#include <QWidget>
#include <memory>

#include "core/analysis/combination.h"

class QMdiArea;
class QPushButton;
class QTableWidget;

namespace vortalis {

class TData;
class DataListWindow;

class CombinationWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CombinationWindow(DataListWindow* dataWindow, QWidget* parent = nullptr);
  ~CombinationWindow() override;

  // The open table window or a new one; adds every object in turn (a
  // refused object shows its message and the rest go on). When the open
  // table already shows one of the objects it starts over with them.
  static CombinationWindow* Open(QMdiArea* area, DataListWindow* dataWindow,
                                 const std::vector<std::shared_ptr<TData>>& objects);
  static CombinationWindow* Current();

  // Adds a column; throws (nothing added) when the gates do not match.
  void AddData(const std::shared_ptr<TData>& data);
  // "Create new data set from the table": asks for a name and lists the new object.
  void CreateDataSet();
  const TCombinationTable& Table() const { return fTable; }

  QTableWidget* Grid = nullptr;
  QPushButton* CreateButton = nullptr;

 private:
  void Fill();

  DataListWindow* fDataWindow;
  TCombinationTable fTable;
};

}  // namespace vortalis
