#pragma once
// "Data Sets": the tree of every data object the user works with, the
// selection that menu commands act on, a summary of the clicked object, and
// colour, information and removal commands.
#include <QDockWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/data/data_list.h"

class QMenu;
class QModelIndex;
class QTableWidget;
class QTreeView;
class QAction;

namespace vortalis {

class TData;
class DataListModel;

class DataListWindow : public QDockWidget {
  Q_OBJECT
 public:
  explicit DataListWindow(QWidget* parent = nullptr);
  ~DataListWindow() override;

  // Adds an object to the data list (no duplicates); the tree shows it.
  void Add(const std::shared_ptr<TData>& data);
  void Add(const std::vector<std::shared_ptr<TData>>& list);
  int GetCount() const;
  std::shared_ptr<TData> GetItem(int i) const;

  // The selection, in the order the nodes were selected.
  int SelectionCount() const { return static_cast<int>(fSelection.size()); }
  std::shared_ptr<TData> GetSelected(int i) const;
  std::vector<std::shared_ptr<TData>> SelectedDataList() const;
  // Selects the node of `data` (alone, or added to the selection).
  void SelectData(const std::shared_ptr<TData>& data, bool add = false);

  // Removes one object from the list (its children are re-parented).
  void Remove(const std::shared_ptr<TData>& data);
  // Removes every selected object, children before parents.
  void RemoveSelected();
  std::string CreateName(const TData& source, const std::string& suffix) const;

  // The common guard of the commands: true when the command must stop. With
  // nothing selected and exactly one object listed, that one is selected.
  bool AskSelect();

  // Opens the window of a double-clicked object (set by the plot window).
  std::function<void(const std::shared_ptr<TData>&)> OpenDataHook;

  QTreeView* List = nullptr;
  DataListModel* Model = nullptr;
  QTableWidget* Values = nullptr;
  QMenu* Popup = nullptr;
  QAction* changeColor = nullptr;
  QAction* disableColor = nullptr;
  QAction* enableColor = nullptr;
  QAction* fileInfo = nullptr;
  QAction* removeEntry = nullptr;

  // The row showing `data` (invalid when it is not listed), and the object of a row.
  QModelIndex NodeOf(const TData* data) const;
  std::shared_ptr<TData> DataOf(const QModelIndex& index) const;
  // Fills the value list for an object.
  void ShowValues(const std::shared_ptr<TData>& data);
  std::shared_ptr<TData> Current() const { return fCurrent.lock(); }
  // Sets the colour of the clicked object (as "Change Color" does after its dialog).
  void ChangeColor(unsigned color);
  void SetColorDisabled(bool disabled);

 private:
  void OnSelectionChanged();
  void OnItemPressed(const QModelIndex& index);
  void ShowFileInfo();
  void OnDataChanged(const std::shared_ptr<TData>& data);

  std::vector<std::weak_ptr<TData>> fSelection;
  std::weak_ptr<TData> fCurrent;
};

}  // namespace vortalis
