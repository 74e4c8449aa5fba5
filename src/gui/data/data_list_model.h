#pragma once
// The data list as a tree model: every listed object is a row under its
// parent (an object whose parent is not listed is shown as a root), in list
// order. The list tells the model of additions and removals; the core's
// notifier tells it of changed objects, whose rows (and those below them,
// whose colours follow) are then redrawn. Nothing is rescanned.
#include <QAbstractItemModel>
#include <memory>
#include <vector>

#include "core/data/data_list.h"

namespace vortalis {

class TData;

class DataListModel : public QAbstractItemModel, private TDataListObserver {
  Q_OBJECT
 public:
  explicit DataListModel(TDataList& list, QObject* parent = nullptr);
  ~DataListModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Editing a name renames the object (and its gate).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Rows drag out as data objects (see data_drag.h).
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // The object of a row (nullptr for an invalid index) and the row of an object.
  std::shared_ptr<TData> DataAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const TData* data) const;

 private:
  void ItemAboutToBeAdded(const std::shared_ptr<TData>& data) override;
  void ItemAdded(const std::shared_ptr<TData>& data) override;
  void ItemAboutToBeRemoved(const std::shared_ptr<TData>& data) override;
  void ItemRemoved(const std::shared_ptr<TData>& data) override;
  void AboutToClear() override;
  void Cleared() override;
  void OnDataChanged(const std::shared_ptr<TData>& data);

  // The listed object shown above `data`, or nullptr for a root row.
  TData* ShownParent(const TData* data) const;
  std::vector<TData*> RowsUnder(const TData* parent) const;

  void BeginReset();
  // Closes what the matching "about to" call opened.
  void EndChange();

  enum class Pending { None, Insert, Remove, Reset };
  TDataList& fList;
  Pending fPending = Pending::None;
};

}  // namespace vortalis
