#pragma once
// The phenotyping window: one threshold per tube and die on small
// histograms, the counts of every positive/negative combination as a table,
// bars and 3-D towers, the MAB table, projects.
#include <QWidget>
#include <memory>
#include <vector>

#include "core/plates/phenotyping.h"
#include "core/plates/plate_grid.h"

class QCheckBox;
class QCustomPlot;
class QCPItemPixmap;
class QCPItemStraightLine;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QToolButton;

namespace vortalis {

class TData;
class PlateWidget;
class TowerLayer;
class TScatterRaster;
class GateTool;

class PhenotypingWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PhenotypingWindow(QWidget* parent = nullptr);
  ~PhenotypingWindow() override;
  static PhenotypingWindow* Open(QMdiArea* area);

  TPhenotyping& Feno() { return fFeno; }
  void Add(const std::shared_ptr<TData>& data);
  void Add(const QString& fileName);
  // "Fill Tubes": tubes, charts, groups and counts rebuilt.
  void FillTubes();
  // A threshold cursor moved: shared with the tube's group, then recounted.
  void MoveThreshold(int tube, int die, double value);
  void SaveProject(const QString& file);
  void LoadProject(const QString& file);
  void SaveMabs(const QString& file);
  void LoadMabs(const QString& file);
  // The highlighted parameter becomes (or stops being) the current object's tip channel.
  void ToggleTip();
  // The parameter check list's ticks applied to every object.
  void ApplyTicks();
  void ShowOverview();
  // Undo zoom of the overview: the whole data range again.
  void UnzoomOverview();

  QTableWidget* TubeGrid = nullptr;
  QCustomPlot* Overview = nullptr;
  QListWidget* FileBox = nullptr;
  QListWidget* ParamsBox = nullptr;
  QPushButton* TipButton = nullptr;
  QPushButton* FillButton = nullptr;
  QLineEdit* TubeCountField = nullptr;
  QCheckBox* Together = nullptr;
  QCheckBox* Lock = nullptr;
  QToolButton* CreateGroup = nullptr;
  QTabWidget* Pages = nullptr;
  QTableWidget* Table = nullptr;
  QTableWidget* Graph = nullptr;
  QTableWidget* Mabs = nullptr;
  QCustomPlot* Towers = nullptr;
  PlateWidget* HeatMap = nullptr;
  int popupX = 0, popupY = 0;

 private:
  void BuildCharts();
  void ShowCounts();
  void ShowMabs();
  void MabsEdited();
  void ShowParameters();
  void AxisMenu(bool xAxis);
  QCustomPlot* Chart(int tube, int die) const;
  // The counted pixels of the overview's scatter as its picture.
  void PaintRaster();
  void QueueRecount();

  TPhenotyping fFeno;
  TNWellPlate fHeatPlate{false};
  std::vector<std::vector<QCPItemStraightLine*>> fCursors;  // [tube][die]
  TowerLayer* fTowers = nullptr;
  GateTool* fGateTool = nullptr;            // on the overview chart
  std::unique_ptr<TScatterRaster> fRaster;  // while the overview shows a scatter
  QCPItemPixmap* fPixmap = nullptr;
  bool fRecountQueued = false;
  std::vector<TColor> fPalette;
  std::size_t fColorIndex = 0;
  bool fFilling = false;
};

}  // namespace vortalis
