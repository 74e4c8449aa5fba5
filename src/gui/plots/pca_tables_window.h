#pragma once
// "Pcadata": the eigenvalues, eigenvectors and analysed matrix of a principal
// component analysis; a click on a grid exports it as comma-separated text.
#include <QWidget>

class QTableWidget;

namespace vortalis {

struct TPcaTables;

class PcaTablesWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PcaTablesWindow(const TPcaTables& tables, QWidget* parent = nullptr);

  QTableWidget* evals = nullptr;
  QTableWidget* evecs = nullptr;
  QTableWidget* matrix = nullptr;

  // Writes a grid's cells, every row from the first, as CSV.
  static void ExportGrid(const QTableWidget* grid, const QString& file);

 private:
  void Export(const QTableWidget* grid, const QString& defaultName);
};

}  // namespace vortalis
