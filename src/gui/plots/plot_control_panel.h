#pragma once
// The control panel of a 2-D plot window, docked on its right side.
#include <QDockWidget>

class QCheckBox;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QToolBar;

namespace vortalis {

class PlotWindow;
class PcaPage;

class PlotControlPanel : public QDockWidget {
  Q_OBJECT
 public:
  explicit PlotControlPanel(PlotWindow* plot);

  PlotWindow* Plot() const { return aPlot; }

  QPushButton* poly = nullptr;         // "2 D": draw a polygon gate
  QPushButton* OneDGate = nullptr;     // "1 D": an interval gate from the markers
  QPushButton* markers = nullptr;      // "Show Markers"
  QCheckBox* Reverse = nullptr;        // "Inverse gate"
  QSpinBox* points = nullptr;          // "Dot Size"
  QCheckBox* Labels = nullptr;         // "Show Labels"
  QCheckBox* ShowPointer = nullptr;    // "Show Pointer"
  QPushButton* ColorPoints = nullptr;  // "Paint Points"
  QPushButton* density = nullptr;      // colour points by local density
  QPushButton* bquickview = nullptr;   // quick view of a clicked event
  QToolBar* TeeCommander = nullptr;    // the chart's tool bar
  QTabWidget* Pages = nullptr;
  QListWidget* xlist = nullptr;
  QListWidget* ylist = nullptr;
  QCheckBox* xlin = nullptr;  // "lin->log"
  QCheckBox* ylin = nullptr;
  QCheckBox* xlog = nullptr;  // "log->lin"
  QCheckBox* ylog = nullptr;
  QComboBox* xscale = nullptr;  // display scale: "Linear", "Logicle", "Arcsinh"
  QComboBox* yscale = nullptr;
  QToolButton* xscaleSettings = nullptr;  // "Scale Parameters" of the x axis's logicle or arcsinh
  QToolButton* yscaleSettings = nullptr;
  QPushButton* Redrawbutt = nullptr;
  QCheckBox* multi = nullptr;  // "Multi"
  PcaPage* pcaPage = nullptr;  // the "PCA" page

 signals:
  // An axis item was clicked (after the axis choice rules were applied).
  void axisChosen();

 private:
  void XClicked(QListWidgetItem* item);
  void YClicked(QListWidgetItem* item);

  PlotWindow* aPlot;
};

}  // namespace vortalis
