#include "gui/data/data_list_window.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "gui/base/colors.h"
#include "gui/base/gui_services.h"
#include "gui/data/data_list_model.h"
#include "gui/fcs/fcs_info_dialog.h"

namespace vortalis {

DataListWindow::DataListWindow(QWidget* parent) : QDockWidget("Data Sets", parent) {
  setObjectName("DataListWindow");
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  List = new QTreeView(splitter);
  List->setObjectName("List");
  Model = new DataListModel(DataList(), this);
  List->setModel(Model);
  List->setHeaderHidden(true);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setDragEnabled(true);
  List->setDragDropMode(QAbstractItemView::DragOnly);
  List->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  List->setIconSize(QSize(16, 16));
  Values = new QTableWidget(0, 2, splitter);
  Values->setObjectName("Values");
  Values->horizontalHeader()->hide();
  Values->verticalHeader()->hide();
  Values->setColumnWidth(0, 63);
  Values->setColumnWidth(1, 203);
  Values->horizontalHeader()->setStretchLastSection(true);
  Values->setEditTriggers(QAbstractItemView::NoEditTriggers);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  setWidget(splitter);

  Popup = new QMenu(this);
  changeColor = Popup->addAction("Change Color");
  disableColor = Popup->addAction("Disable Color");
  disableColor->setCheckable(true);
  enableColor = Popup->addAction("Enable Color");
  Popup->addSeparator();
  fileInfo = Popup->addAction("FCS File Info");
  Popup->addSeparator();
  removeEntry = Popup->addAction("Remove");

  connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DataListWindow::OnSelectionChanged);
  connect(List, &QTreeView::pressed, this, &DataListWindow::OnItemPressed);
  connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (index.isValid()) OnItemPressed(index);
  });
  connect(List, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (auto d = DataOf(index); d && OpenDataHook) OpenDataHook(d);
  });
  // New rows (a gate made in a plot, a file opened) show their children.
  connect(Model, &QAbstractItemModel::rowsInserted, List, [this](const QModelIndex& parent) {
    if (parent.isValid()) List->expand(parent);
  });
  connect(Model, &QAbstractItemModel::modelReset, List, &QTreeView::expandAll);
  connect(Model, &QAbstractItemModel::modelReset, this, &DataListWindow::OnSelectionChanged);
  connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (const QModelIndex index = List->indexAt(pos); index.isValid()) {
      if (!List->selectionModel()->isSelected(index))
        List->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      OnItemPressed(index);
    }
    const auto current = Current();
    disableColor->setChecked(current && current->GetColorDisabled());
    Popup->popup(List->viewport()->mapToGlobal(pos));
  });
  connect(changeColor, &QAction::triggered, this, [this] {
    const auto current = Current();
    if (!current) return;
    const QColor c = QColorDialog::getColor(ToQColor(current->GetNativeColor()), this);
    if (c.isValid()) ChangeColor(FromQColor(c));
  });
  connect(disableColor, &QAction::triggered, this, [this] { SetColorDisabled(true); });
  connect(enableColor, &QAction::triggered, this, [this] { SetColorDisabled(false); });
  connect(fileInfo, &QAction::triggered, this, &DataListWindow::ShowFileInfo);
  connect(removeEntry, &QAction::triggered, this, &DataListWindow::RemoveSelected);
  connect(&GuiNotifier(), &QtNotifier::dataChanged, this, &DataListWindow::OnDataChanged);
}

DataListWindow::~DataListWindow() = default;

void DataListWindow::Add(const std::shared_ptr<TData>& data) { DataList().Add(data); }

void DataListWindow::Add(const std::vector<std::shared_ptr<TData>>& list) {
  for (const auto& d : list) DataList().Add(d);
}

int DataListWindow::GetCount() const { return DataList().Count(); }

std::shared_ptr<TData> DataListWindow::GetItem(int i) const { return DataList().GetData(i); }

std::shared_ptr<TData> DataListWindow::GetSelected(int i) const {
  return (i >= 0 && i < SelectionCount()) ? fSelection[i].lock() : nullptr;
}

std::vector<std::shared_ptr<TData>> DataListWindow::SelectedDataList() const {
  std::vector<std::shared_ptr<TData>> out;
  for (const auto& w : fSelection)
    if (auto d = w.lock()) out.push_back(d);
  return out;
}

std::shared_ptr<TData> DataListWindow::DataOf(const QModelIndex& index) const { return Model->DataAt(index); }

QModelIndex DataListWindow::NodeOf(const TData* data) const { return Model->IndexOf(data); }

void DataListWindow::SelectData(const std::shared_ptr<TData>& data, bool add) {
  const QModelIndex node = NodeOf(data.get());
  if (!node.isValid()) return;
  List->selectionModel()->setCurrentIndex(
      node, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
  OnItemPressed(node);
}

void DataListWindow::OnSelectionChanged() {
  QItemSelectionModel* selection = List->selectionModel();
  // Siblings only: rows under another parent than the current one drop out.
  const QModelIndex anchor = selection->currentIndex();
  if (anchor.isValid() && selection->isSelected(anchor)) {
    const QSignalBlocker block(selection);
    for (const QModelIndex& n : selection->selectedRows())
      if (n.parent() != anchor.parent())
        selection->select(n, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
  // Keep the order in which rows were selected.
  std::vector<std::weak_ptr<TData>> kept;
  for (const auto& w : fSelection) {
    const auto d = w.lock();
    const QModelIndex n = d ? NodeOf(d.get()) : QModelIndex();
    if (n.isValid() && selection->isSelected(n)) kept.push_back(w);
  }
  for (const QModelIndex& n : selection->selectedRows()) {
    const auto d = DataOf(n);
    if (d && std::none_of(kept.begin(), kept.end(), [&](const auto& w) { return w.lock() == d; })) kept.push_back(d);
  }
  fSelection = std::move(kept);
  List->viewport()->update();
}

void DataListWindow::OnItemPressed(const QModelIndex& index) {
  const auto d = DataOf(index);
  fCurrent = d;
  if (d) ShowValues(d);
}

void DataListWindow::ShowValues(const std::shared_ptr<TData>& d) {
  const auto root = d->Grandpa();
  const double rootEvents = root->Getevents();
  const double percent = rootEvents > 0 ? d->Getevents() / rootEvents * 100.0 : 0.0;
  const QStringList names{"File Path", "Params", "Events", "Percentage"};
  const QStringList values{QString::fromStdString(d->GetFileName()), QString::number(d->GetCaseSize()),
                           QString::number(d->Getevents()), QString::fromStdString(FormatFixed(percent, 1)) + "%"};
  Values->setRowCount(names.size());
  for (int r = 0; r < names.size(); ++r) {
    Values->setItem(r, 0, new QTableWidgetItem(names[r]));
    Values->setItem(r, 1, new QTableWidgetItem(values[r]));
  }
}

void DataListWindow::Remove(const std::shared_ptr<TData>& data) { DataList().Delete(data); }

void DataListWindow::RemoveSelected() {
  std::vector<std::shared_ptr<TData>> collected = SelectedDataList();
  fSelection.clear();
  List->selectionModel()->clear();
  // Children before their parents: take out what has no listed children left.
  for (bool removed = true; removed && !collected.empty();) {
    removed = false;
    for (int i = static_cast<int>(collected.size()) - 1; i >= 0; --i) {
      if (collected[i]->GetKidCount(DataList()) == 0) {
        const auto d = collected[i];
        collected.erase(collected.begin() + i);
        Remove(d);
        Notifier().DataChanged(d);
        removed = true;
      }
    }
  }
  for (const auto& d : collected) {
    Remove(d);
    Notifier().DataChanged(d);
  }
  fCurrent.reset();
  Values->setRowCount(0);
}

std::string DataListWindow::CreateName(const TData& source, const std::string& suffix) const {
  return DataList().CreateName(source, suffix);
}

bool DataListWindow::AskSelect() {
  if (SelectionCount() > 0) return false;
  if (GetCount() == 1) {
    SelectData(GetItem(0));
    return false;
  }
  ShowMessage("Please select at least one data file!");
  return true;
}

void DataListWindow::ChangeColor(unsigned color) {
  const auto current = Current();
  if (!current) return;
  current->ChangeColor(color, DataList());
}

void DataListWindow::SetColorDisabled(bool disabled) {
  for (const auto& d : SelectedDataList()) d->SetColorDisabled(disabled, DataList());
}

void DataListWindow::ShowFileInfo() {
  const auto current = Current();
  if (!current) return;
  FcsInfoDialog::Instance(parentWidget())
      .ShowFile(QString::fromStdString(current->Grandpa()->GetFileName()), current->datasetnum);
}

void DataListWindow::OnDataChanged(const std::shared_ptr<TData>& data) {
  // A re-gated object's counts change under the summary.
  const auto current = Current();
  if (current && !current->IsDeleted() && data && (data == current || data == current->Grandpa())) ShowValues(current);
}

}  // namespace vortalis
