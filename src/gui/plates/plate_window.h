#pragma once
// A plate data object as a grid of wells: each well's histogram of one
// parameter and its band curve, selection, well types, concentrations and
// the plate's exports.
#include <QWidget>
#include <memory>

#include "core/plates/plate_grid.h"

class QComboBox;
class QLabel;
class QMdiArea;
class QToolBar;

namespace vortalis {

class TData;
class PlateWidget;

class PlateWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PlateWindow(std::shared_ptr<TData> data, QWidget* parent = nullptr);
  static PlateWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  const std::shared_ptr<TData>& Data() const { return fData; }
  TNWellPlate& Plate() { return fPlate; }

  // Each well's histogram of parameter p.
  void ShowParameter(int p);
  // Fits "G1" and "G2" bands to every well's histogram and draws their curve.
  void FitBands();
  void ToggleWellType(int col, int row, TWellType type);
  void ExportCsv(const QString& file);
  // ".xlsx" writes a workbook, anything else the text form.
  void ExportWellTable(const QString& file);

  QComboBox* Parameter = nullptr;
  QComboBox* CellTypeBox = nullptr;
  PlateWidget* Grid = nullptr;
  QLabel* Info = nullptr;
  QToolBar* Tools = nullptr;

 private:
  void ShowSelection();
  void WellMenu(int col, int row);

  std::shared_ptr<TData> fData;
  TNWellPlate fPlate;
};

}  // namespace vortalis
