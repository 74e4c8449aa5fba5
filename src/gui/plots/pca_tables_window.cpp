#include "gui/plots/pca_tables_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/analysis/pca_filter.h"
#include "core/base/messages.h"
#include "core/io/exports.h"
#include "gui/base/dialogs.h"

namespace vortalis {

namespace {

QTableWidget* Grid(const char* name, const std::vector<std::vector<std::string>>& cells) {
  auto* grid = new QTableWidget;
  grid->setObjectName(name);
  grid->setToolTip("Click to Export as .CSV");
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  std::size_t columns = 0;
  for (const auto& row : cells) columns = std::max(columns, row.size());
  grid->setRowCount(static_cast<int>(cells.size()));
  grid->setColumnCount(static_cast<int>(columns));
  for (std::size_t r = 0; r < cells.size(); ++r)
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[r][c]));
      // The first row and column head the numbers.
      if (r == 0 || c == 0) item->setBackground(grid->palette().button());
      grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  grid->resizeColumnsToContents();
  return grid;
}

}  // namespace

PcaTablesWindow::PcaTablesWindow(const TPcaTables& tables, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("PcaTablesWindow");
  setWindowTitle("Pcadata");
  auto* layout = new QVBoxLayout(this);
  evals = Grid("evals", tables.evals);
  evecs = Grid("evecs", tables.evecs);
  matrix = Grid("matrix", tables.matrix);
  const std::pair<const char*, QTableWidget*> sections[] = {
      {"Eigenvalues", evals}, {"Eigenvectors", evecs}, {"The Matrix ", matrix}};
  for (const auto& [heading, grid] : sections) {
    layout->addWidget(new QLabel(heading));
    layout->addWidget(grid, grid == evals ? 0 : 1);
  }
  evals->setMaximumHeight(evals->verticalHeader()->length() + 2 * evals->frameWidth() +
                          evals->horizontalScrollBar()->sizeHint().height());
  connect(evals, &QTableWidget::cellClicked, this, [this] { Export(evals, "Eigenvalues.csv"); });
  connect(evecs, &QTableWidget::cellClicked, this, [this] { Export(evecs, "Eigenvectors.csv"); });
  connect(matrix, &QTableWidget::cellClicked, this, [this] { Export(matrix, "TheMatrix.csv"); });
  resize(640, 480);
}

void PcaTablesWindow::Export(const QTableWidget* grid, const QString& defaultName) {
  const QString file = AskSaveFileName(this, "Export", defaultName, "CSV Files (*.csv)");
  if (file.isEmpty()) return;
  try {
    ExportGrid(grid, file);
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

void PcaTablesWindow::ExportGrid(const QTableWidget* grid, const QString& file) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < grid->columnCount(); ++c) {
      const QTableWidgetItem* item = grid->item(r, c);
      row.push_back(item ? item->text().toStdString() : std::string());
    }
    rows.push_back(std::move(row));
  }
  SaveCsvTable(rows, file.toStdString());
}

}  // namespace vortalis
