#include "gui/data/data_list_model.h"

#include "gui/data/data_drag.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <utility>

#include "core/data/data.h"
#include "gui/base/colors.h"
#include "gui/base/gui_services.h"

namespace vortalis {

namespace {

// The colour square of a row, crossed out when the object's colour is disabled.
QIcon ColorIcon(const TData& data) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.fillRect(QRect(1, 1, 14, 14), ToQColor(data.GetNativeColor()));
  p.setPen(QColor(60, 60, 60));
  p.drawRect(QRect(1, 1, 13, 13));
  if (data.GetColorDisabled()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 128, 0), 2.5));
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
  }
  return QIcon(pm);
}

}  // namespace

DataListModel::DataListModel(TDataList& list, QObject* parent) : QAbstractItemModel(parent), fList(list) {
  fList.AddObserver(this);
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, &DataListModel::OnDataChanged);
}

DataListModel::~DataListModel() { fList.RemoveObserver(this); }

TData* DataListModel::ShownParent(const TData* data) const {
  TData* parent = data->GetParent().get();
  return parent && fList.Contains(parent) ? parent : nullptr;
}

std::vector<TData*> DataListModel::RowsUnder(const TData* parent) const {
  std::vector<TData*> rows;
  for (const auto& d : fList.Items())
    if (ShownParent(d.get()) == parent) rows.push_back(d.get());
  return rows;
}

QModelIndex DataListModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const auto rows = RowsUnder(static_cast<TData*>(parent.internalPointer()));
  if (row >= static_cast<int>(rows.size())) return {};
  return createIndex(row, 0, rows[static_cast<std::size_t>(row)]);
}

QModelIndex DataListModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(ShownParent(static_cast<TData*>(child.internalPointer())));
}

QModelIndex DataListModel::IndexOf(const TData* data) const {
  if (!data || !fList.Contains(data)) return {};
  const auto rows = RowsUnder(ShownParent(data));
  const auto it = std::find(rows.begin(), rows.end(), data);
  return createIndex(static_cast<int>(it - rows.begin()), 0, const_cast<TData*>(data));
}

int DataListModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(RowsUnder(static_cast<TData*>(parent.internalPointer())).size());
}

int DataListModel::columnCount(const QModelIndex&) const { return 1; }

std::shared_ptr<TData> DataListModel::DataAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const int i = fList.IndexOf(static_cast<TData*>(index.internalPointer()));
  return i < 0 ? nullptr : fList.GetData(i);
}

QVariant DataListModel::data(const QModelIndex& index, int role) const {
  const auto d = DataAt(index);
  if (!d) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(d->GetScreenName());
    case Qt::DecorationRole:
      return ColorIcon(*d);
    case Qt::ToolTipRole:
      return QString::fromStdString(d->GetFileName());
    default:
      return {};
  }
}

bool DataListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const auto d = DataAt(index);
  if (!d || role != Qt::EditRole) return false;
  const std::string text = value.toString().trimmed().toStdString();
  if (text.empty() || text == d->GetScreenName()) return false;
  d->SetShortName(text);  // renames the gate and announces the change
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags DataListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList DataListModel::mimeTypes() const { return {kDataMimeType}; }

QMimeData* DataListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<std::shared_ptr<TData>> objects;
  for (const auto& i : indexes)
    if (auto d = DataAt(i); d && std::find(objects.begin(), objects.end(), d) == objects.end()) objects.push_back(d);
  return DataMimeData(objects, fList);
}

void DataListModel::ItemAboutToBeAdded(const std::shared_ptr<TData>& data) {
  // A new object is the last row under its parent, unless listed objects
  // are its children: they then move under it.
  const bool adopts =
      std::any_of(fList.Items().begin(), fList.Items().end(), [&](const auto& d) { return d->GetParent() == data; });
  if (adopts) {
    BeginReset();
    return;
  }
  TData* parent = data->GetParent().get();
  if (parent && !fList.Contains(parent)) parent = nullptr;
  const int row = static_cast<int>(RowsUnder(parent).size());
  fPending = Pending::Insert;
  beginInsertRows(IndexOf(parent), row, row);
}

void DataListModel::ItemAdded(const std::shared_ptr<TData>&) { EndChange(); }

void DataListModel::ItemAboutToBeRemoved(const std::shared_ptr<TData>& data) {
  const QModelIndex at = IndexOf(data.get());
  // Children move up a level when their parent goes: the shape changes more
  // than one row does.
  if (!RowsUnder(data.get()).empty()) {
    BeginReset();
    return;
  }
  fPending = Pending::Remove;
  beginRemoveRows(at.parent(), at.row(), at.row());
}

void DataListModel::ItemRemoved(const std::shared_ptr<TData>&) { EndChange(); }

void DataListModel::AboutToClear() { BeginReset(); }

void DataListModel::Cleared() { EndChange(); }

void DataListModel::BeginReset() {
  fPending = Pending::Reset;
  beginResetModel();
}

void DataListModel::EndChange() {
  const Pending pending = std::exchange(fPending, Pending::None);
  switch (pending) {
    case Pending::Insert:
      endInsertRows();
      break;
    case Pending::Remove:
      endRemoveRows();
      break;
    case Pending::Reset:
      endResetModel();
      break;
    case Pending::None:
      break;
  }
}

void DataListModel::OnDataChanged(const std::shared_ptr<TData>& data) {
  if (!data || !fList.Contains(data.get())) return;
  // The object and everything below it: colours are painted down the tree.
  std::vector<TData*> pending{data.get()};
  while (!pending.empty()) {
    TData* d = pending.back();
    pending.pop_back();
    const QModelIndex at = IndexOf(d);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
    const auto below = RowsUnder(d);
    pending.insert(pending.end(), below.begin(), below.end());
  }
}

}  // namespace vortalis
