#pragma once
// The 2-D plot window: every event of a data object on two chosen axes (or a
// histogram of one), gates drawn with the mouse that make child objects, and
// contours that re-gate their child when dragged.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/base/color.h"
#include "core/plots/density_colors.h"
#include "core/plots/projection.h"
#include "core/plots/scatter_mapper.h"

class QCustomPlot;
class QCPCurve;
class QCPItemStraightLine;
class QCPItemText;
class QCPGraph;
class QMouseEvent;
class QMdiArea;
class QLineEdit;
class QPushButton;

namespace vortalis {

class TData;
class GateTool;
class PlotControlPanel;
class RasterLayer;
class QuickView;
class Histogram;

class PlotWindow : public QMainWindow {
  Q_OBJECT
 public:
  PlotWindow(const std::shared_ptr<TData>& data, QWidget* parent = nullptr);
  ~PlotWindow() override;

  // Opens a plot window for `data` as a child of the MDI area.
  static PlotWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  // Unchecks both lists, checks x item nx and, when ny differs, y item ny.
  void SetXY(int nx, int ny);
  void DrawData();
  void FillLists();

  // Makes a polygon gate of a finished contour (a right click ended drawing).
  void SubData(QCPCurve* contour);
  // "1 D": an interval gate between the markers.
  void OneDGateClick();
  // After an edit of a contour: re-gates its child when a vertex moved.
  void Regate(QCPCurve* contour);
  // Shows the markers at a quarter and three quarters of the x range.
  void ShowMarkers(bool on);
  void SetMarkers(double mark1, double mark2);
  // Paints events from..to (1-based) in a colour, then announces the object.
  void PaintPoints(int from, int to, TColor color);
  // Shows event `e` in the quick-view window and points the other windows at it.
  void PreviewEvent(int e);
  // The event drawn nearest to a pixel of the chart (within a few pixels), or -1.
  int EventAtPixel(double px, double py) const;

  std::shared_ptr<TData> Data() const { return data; }
  QCustomPlot* Chart = nullptr;
  PlotControlPanel* Control = nullptr;
  GateTool* gateTool = nullptr;
  QCPItemStraightLine* Mark1 = nullptr;
  QCPItemStraightLine* Mark2 = nullptr;
  QCPItemStraightLine* PointerH = nullptr;  // the crosshair
  QCPItemStraightLine* PointerV = nullptr;
  QCPItemText* Annotation = nullptr;

  // What is drawn now, for tests and the tools.
  bool ScatterView() const { return fScatter; }
  // The scatter's event coordinates as drawn (held by the raster).
  std::span<const double> Xs() const { return fRaster.X(); }
  std::span<const double> Ys() const { return fRaster.Y(); }
  const TScatterRaster& Raster() const { return fRaster; }
  const TProjection& Projection() const { return fProjection; }
  std::vector<QCPGraph*> Histograms() const;
  // The child whose gate a contour shows.
  std::shared_ptr<TData> ChildOfContour(const QCPCurve* contour) const;
  // The status bar's words while a polygon is drawn.
  static constexpr const char* kPolygonHint = "Click to add corners of the gate; a right click finishes it";
  // Chart redraws so far (tests count them).
  int DrawCount() const { return fDrawCount; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The constructor's steps, in this order.
  void BuildChart();
  void BuildChartItems();
  void ConnectGateTool();
  void ConnectChart();
  void BuildToolbar();
  void ConnectControlPanel();
  void ShowData();

  void ShowGateAnnotation(QCPCurve* contour);
  void HideGateAnnotation();
  void QueueRecount();
  void DrawHistograms();
  void UpdateHistogramTitle();
  void RememberAxes(const std::vector<int>& xChecked, const std::vector<int>& yChecked);
  void ShowPolygonHint(bool on);
  void DrawScatter(bool unZoom);
  void DrawGates();
  void RasterToImage();
  void SetColors();
  // The colour of every event: its own, or by local density with "density" down.
  // The colours the scatter draws for events at (x, y), into `colors`.
  // `bounds`, when given, are those of the same points.
  void FillEventColors(std::span<const double> x, std::span<const double> y, std::vector<TColor>& colors,
                       const TScatterBounds* bounds = nullptr) const;
  void OnDataChanged(const std::shared_ptr<TData>& changed);
  void OnEventPointed(const std::shared_ptr<TData>& pointed, int event);
  void OnMouseDown(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);
  void MarkersMoved();
  void Recount();
  void SaveChart();
  void AddChild(const std::shared_ptr<TData>& child);
  std::vector<int> Checked(bool xList) const;
  TAxisFlags XFlags() const;
  TAxisFlags YFlags() const;
  // The axes as a gate drawn now sees them: the choices and the channels' display scales.
  TGateAxis XGateAxis() const;
  TGateAxis YGateAxis() const;
  // The short name of the one channel an axis shows; empty for a sum or a component.
  std::string AxisChannel(bool yAxis) const;
  // The axis's logicle or arcsinh: the one set for its channel, else fitted.
  TAxisScale ChosenAxisScale(bool yAxis) const;
  // "Scale Parameters": asks for and remembers the channel's parameters.
  void EditScaleParameters(bool yAxis);
  // Fits the chosen display scales to the events of the current projection.
  void FitScales();
  QString ChannelName(int item) const;

  std::shared_ptr<TData> data;
  int datamodified = -1;
  TProjection fProjection;
  TAxisScale fXScale, fYScale;  // the display scales of the last draw
  std::vector<double> fHistogramX;              // the histogram's values where projected, reused by every redraw
  std::vector<std::weak_ptr<TData>> fGateKids;  // contour tag - 1 -> child
  TScatterRaster fRaster;
  std::unique_ptr<Histogram> fHistogram;  // the object's own histogram of the histogram view
  RasterLayer* fLayer = nullptr;
  bool fScatter = false;
  bool fRecountQueued = false;
  int fDraggedMarker = 0;  // 1 or 2 while a marker is dragged
  bool fMarkersPlaced = false;
  double fMarkerValue1 = 0, fMarkerValue2 = 0;  // the markers' data values
  std::vector<double> fHistogramValues;         // data values of the object's own histogram events
  int fSavedInteractions = 0;
  double CursorDelta = 0;
  int fDrawCount = 0;
  std::vector<double> fLastAxes;  // projection and flags of the last scatter draw
  std::mt19937 fRandom{std::random_device{}()};
};

// "Paint Points": events From .. To (1-based) and a colour.
class PaintPointsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PaintPointsDialog(QWidget* parent = nullptr);
  QLineEdit* p1 = nullptr;  // "Points :  From : "
  QLineEdit* p2 = nullptr;  // "To : "
  QPushButton* cbutt = nullptr;
  TColor color = 0x0000FF;
  void SetColor(TColor c);
};

}  // namespace vortalis
