#include "gui/analysis/combination_window.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/base/messages.h"
#include "core/data/data.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

QPointer<CombinationWindow> gCurrent;

}  // namespace

CombinationWindow::CombinationWindow(DataListWindow* dataWindow, QWidget* parent)
    : QWidget(parent), fDataWindow(dataWindow) {
  setObjectName("CombinationWindow");
  setWindowTitle("Table");
  Grid = new QTableWidget;
  Grid->setObjectName("Grid");
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CreateButton = new QPushButton("Create new data set from the table");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addWidget(CreateButton);
  connect(CreateButton, &QPushButton::clicked, this, [this] { MainWindow::RunCommand([this] { CreateDataSet(); }); });
  gCurrent = this;
}

CombinationWindow::~CombinationWindow() = default;

CombinationWindow* CombinationWindow::Current() { return gCurrent; }

CombinationWindow* CombinationWindow::Open(QMdiArea* area, DataListWindow* dataWindow,
                                           const std::vector<std::shared_ptr<TData>>& objects) {
  CombinationWindow* window = gCurrent;
  // Combine on an object the table already shows refreshes the table: it
  // starts over with the objects now chosen, whose gates may have changed
  // since (and would otherwise be refused as different).
  const auto shown = [window](const std::shared_ptr<TData>& d) {
    const auto& columns = window->fTable.pm();
    return std::any_of(columns.begin(), columns.end(),
                       [&d](const TCombinationTable::TColumnEntry& c) { return c.header == d->GetFullName(); });
  };
  if (window && std::any_of(objects.begin(), objects.end(), shown)) {
    window->fTable = TCombinationTable{};
    window->Fill();
  }
  if (!window) {
    window = new CombinationWindow(dataWindow);
    QMdiSubWindow* sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(QSize(700, 450).boundedTo(area->viewport()->size().expandedTo(QSize(400, 300))));
    sub->show();
  }
  for (const auto& d : objects) {
    try {
      window->AddData(d);
    } catch (const std::exception& e) {
      ShowMessage(e.what());
    }
  }
  return window;
}

void CombinationWindow::AddData(const std::shared_ptr<TData>& data) {
  fTable.Add(*data, DataList());
  Fill();
}

void CombinationWindow::Fill() {
  const int gates = static_cast<int>(fTable.gates().size());
  const int rows = static_cast<int>(fTable.Rows());
  const auto& columns = fTable.pm();
  Grid->clear();
  Grid->setRowCount(rows);
  Grid->setColumnCount(gates + static_cast<int>(columns.size()));
  QStringList headers;
  for (const auto& g : fTable.gates()) headers << QString::fromStdString(g);
  for (const auto& c : columns) headers << QString::fromStdString(c.header);
  Grid->setHorizontalHeaderLabels(headers);
  QFont signs = Grid->font();
  signs.setPointSize(16);
  for (int r = 0; r < rows; ++r) {
    const std::string code = CombinationCode(static_cast<std::size_t>(r), gates);
    for (int c = 0; c < gates; ++c) {
      auto* item = new QTableWidgetItem(QString(QChar(code[static_cast<std::size_t>(c)])));
      item->setFont(signs);
      item->setTextAlignment(Qt::AlignCenter);
      item->setBackground(palette().button());
      Grid->setItem(r, c, item);
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
      auto* item = new QTableWidgetItem(
          QString::fromStdString(TCombinationTable::CellText(columns[k].percents[static_cast<std::size_t>(r)])));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Grid->setItem(r, gates + static_cast<int>(k), item);
    }
  }
  Grid->resizeColumnsToContents();
  Grid->resizeRowsToContents();
}

void CombinationWindow::CreateDataSet() {
  if (fTable.pm().empty()) return;
  const auto name = AskText(this, "Data Set Name", "Enter data name", "noname");
  if (!name) return;
  auto made = fTable.ToData(name->toStdString());
  if (fDataWindow) fDataWindow->Add(made);
}

}  // namespace vortalis
