#include "gui/data/data_list_window.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/data/data.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "gui/fcs/fcs_info_dialog.h"
#include "gui/base/colors.h"
#include "gui/base/gui_services.h"

namespace vortalis {

namespace {

constexpr int kDataRole = Qt::UserRole + 1;

struct TDataHandle {
  std::weak_ptr<TData> data;
};

// The colour square of a node, crossed out when the object's colour is disabled.
QIcon ColorIcon(const TData& data) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.fillRect(QRect(1, 1, 14, 14), ToQColor(data.GetNativeColor()));
  p.setPen(QColor(60, 60, 60));
  p.drawRect(QRect(1, 1, 13, 13));
  if (data.disablecolor) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 128, 0), 2.5));
    p.drawLine(3, 3, 12, 12);
    p.drawLine(12, 3, 3, 12);
  }
  return QIcon(pm);
}

}  // namespace

}  // namespace vortalis

Q_DECLARE_METATYPE(vortalis::TDataHandle)

namespace vortalis {

DataListWindow::DataListWindow(QWidget* parent) : QDockWidget("Data Sets", parent) {
  setObjectName("DataListWindow");
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  List = new QTreeWidget(splitter);
  List->setObjectName("List");
  List->setHeaderHidden(true);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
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

  connect(List, &QTreeWidget::itemSelectionChanged, this, &DataListWindow::OnSelectionChanged);
  connect(List, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) { OnItemPressed(item); });
  connect(List, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) OnItemPressed(item);
  });
  connect(List, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (auto d = DataOf(item); d && OpenDataHook) OpenDataHook(d);
  });
  connect(List, &QTreeWidget::itemChanged, this, &DataListWindow::OnItemChanged);
  connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* item = List->itemAt(pos)) {
      if (!item->isSelected()) {
        List->clearSelection();
        item->setSelected(true);
      }
      OnItemPressed(item);
    }
    const auto current = Current();
    disableColor->setChecked(current && current->disablecolor);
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

void DataListWindow::Add(const std::shared_ptr<TData>& data) {
  if (!data) return;
  DataList().Add(data);
  RebuildTree();
}

void DataListWindow::Add(const std::vector<std::shared_ptr<TData>>& list) {
  for (const auto& d : list) DataList().Add(d);
  RebuildTree();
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

std::shared_ptr<TData> DataListWindow::DataOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return item->data(0, kDataRole).value<TDataHandle>().data.lock();
}

QTreeWidgetItem* DataListWindow::NodeOf(const TData* data) const {
  for (QTreeWidgetItemIterator it(List); *it; ++it)
    if (DataOf(*it).get() == data) return *it;
  return nullptr;
}

void DataListWindow::SelectData(const std::shared_ptr<TData>& data, bool add) {
  QTreeWidgetItem* node = NodeOf(data.get());
  if (!node) return;
  if (!add) List->clearSelection();
  node->setSelected(true);
  OnItemPressed(node);
}

void DataListWindow::RebuildTree() {
  fRebuilding = true;
  const auto selected = SelectedDataList();
  List->clear();
  const auto& items = DataList().Items();
  std::vector<bool> placed(items.size(), false);
  // Passes until every object has a node or a pass adds nothing: an object
  // listed before its parent still lands under it.
  for (bool added = true; added;) {
    added = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (placed[i]) continue;
      const auto& d = items[i];
      QTreeWidgetItem* parentNode = nullptr;
      if (!d->IsRoot()) {
        parentNode = NodeOf(d->GetParent().get());
        if (!parentNode) continue;
      }
      auto* node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(List);
      node->setData(0, kDataRole, QVariant::fromValue(TDataHandle{d}));
      node->setFlags(node->flags() | Qt::ItemIsEditable);
      RefreshNode(node);
      placed[i] = true;
      added = true;
    }
    List->expandAll();
  }
  fSelection.clear();
  for (const auto& d : selected)
    if (QTreeWidgetItem* n = NodeOf(d.get())) {
      n->setSelected(true);
      fSelection.push_back(d);
    }
  fRebuilding = false;
}

void DataListWindow::RefreshNode(QTreeWidgetItem* item) {
  const auto d = DataOf(item);
  if (!d) return;
  const bool old = List->blockSignals(true);
  item->setText(0, QString::fromStdString(d->GetScreenName()));
  item->setIcon(0, ColorIcon(*d));
  List->blockSignals(old);
}

void DataListWindow::OnSelectionChanged() {
  if (fRebuilding) return;
  // Siblings only: nodes under another parent than the current one drop out.
  const QTreeWidgetItem* anchor = List->currentItem();
  const auto selected = List->selectedItems();
  if (anchor && anchor->isSelected()) {
    const bool old = List->blockSignals(true);
    for (QTreeWidgetItem* n : selected)
      if (n->parent() != anchor->parent()) n->setSelected(false);
    List->blockSignals(old);
  }
  // Keep the order in which nodes were selected.
  std::vector<std::weak_ptr<TData>> kept;
  for (const auto& w : fSelection) {
    const auto d = w.lock();
    QTreeWidgetItem* n = d ? NodeOf(d.get()) : nullptr;
    if (n && n->isSelected()) kept.push_back(w);
  }
  for (QTreeWidgetItem* n : List->selectedItems()) {
    const auto d = DataOf(n);
    if (d && std::none_of(kept.begin(), kept.end(), [&](const auto& w) { return w.lock() == d; }))
      kept.push_back(d);
  }
  fSelection = std::move(kept);
}

void DataListWindow::OnItemPressed(QTreeWidgetItem* item) {
  const auto d = DataOf(item);
  fCurrent = d;
  if (d) ShowValues(d);
}

void DataListWindow::ShowValues(const std::shared_ptr<TData>& d) {
  const auto root = d->Grandpa();
  const double rootEvents = root->Getevents();
  const double percent = rootEvents > 0 ? d->Getevents() / rootEvents * 100.0 : 0.0;
  const QStringList names{"File Path", "Params", "Events", "Percentage"};
  const QStringList values{QString::fromStdString(d->GetFileName()), QString::number(d->GetCaseSize()),
                           QString::number(d->Getevents()),
                           QString::fromStdString(FormatFixed(percent, 1)) + "%"};
  Values->setRowCount(names.size());
  for (int r = 0; r < names.size(); ++r) {
    Values->setItem(r, 0, new QTableWidgetItem(names[r]));
    Values->setItem(r, 1, new QTableWidgetItem(values[r]));
  }
}

void DataListWindow::OnItemChanged(QTreeWidgetItem* item, int) {
  if (fRebuilding) return;
  const auto d = DataOf(item);
  if (!d) return;
  const std::string text = item->text(0).trimmed().toStdString();
  if (!text.empty() && text != d->GetScreenName()) {
    d->SetShortName(text);  // also renames the gate
    d->Announce();
  }
  RefreshNode(item);
}

void DataListWindow::Remove(const std::shared_ptr<TData>& data) { DataList().Delete(data); }

void DataListWindow::RemoveSelected() {
  std::vector<std::shared_ptr<TData>> collected = SelectedDataList();
  fSelection.clear();
  List->clear();
  // Children before their parents: take out what has no listed children left.
  for (bool removed = true; removed && !collected.empty();) {
    removed = false;
    for (int i = static_cast<int>(collected.size()) - 1; i >= 0; --i) {
      if (collected[i]->GetKidCount() == 0) {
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
  RebuildTree();
}

std::string DataListWindow::CreateName(const TData& source, const std::string& suffix) const {
  return DataList().CreateName(source, suffix);
}

bool DataListWindow::AskSelect() {
  if (SelectionCount() > 0) return false;
  if (GetCount() == 1 && List->topLevelItemCount() > 0) {
    QTreeWidgetItem* first = List->topLevelItem(0);
    List->setCurrentItem(first);
    first->setSelected(true);
    OnSelectionChanged();
    return false;
  }
  ShowMessage("Please select at least one data file!");
  return true;
}

void DataListWindow::ChangeColor(unsigned color) {
  const auto current = Current();
  if (!current) return;
  current->SetNativeColor(color);
  current->Grandpa()->UpdateColors();
  for (QTreeWidgetItemIterator it(List); *it; ++it) RefreshNode(*it);
}

void DataListWindow::SetColorDisabled(bool disabled) {
  for (const auto& d : SelectedDataList()) {
    d->disablecolor = disabled;
    d->Grandpa()->UpdateColors();
    d->Grandpa()->Announce();
  }
  for (QTreeWidgetItemIterator it(List); *it; ++it) RefreshNode(*it);
}

void DataListWindow::ShowFileInfo() {
  const auto current = Current();
  if (!current) return;
  FcsInfoDialog::Instance(parentWidget()).ShowFile(QString::fromStdString(current->Grandpa()->GetFileName()),
                                          current->datasetnum);
}

void DataListWindow::OnDataChanged(const std::shared_ptr<TData>& data) {
  if (!data) return;
  if (data->IsDeleted() && NodeOf(data.get())) {
    RebuildTree();
    return;
  }
  // New listed objects (a gate made in a plot) and changed names or colours.
  bool missing = false;
  for (const auto& d : DataList().Items()) {
    if (!NodeOf(d.get())) missing = true;
  }
  if (missing) {
    RebuildTree();
    return;
  }
  for (QTreeWidgetItemIterator it(List); *it; ++it) RefreshNode(*it);
  // A re-gated object's counts change under the summary.
  if (const auto current = Current(); current && !current->IsDeleted()) ShowValues(current);
}

}  // namespace vortalis
