#pragma once
// Drawing and editing gate contours on a chart: left clicks add vertices, a
// floating vertex follows the mouse, a right click finishes; the contour under
// the mouse becomes active and can be dragged by a vertex or as a whole, or
// rotated and scaled about its centre with the right button.
#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <memory>
#include <random>
#include <vector>

class QCustomPlot;
class QCPCurve;
class QMouseEvent;

namespace vortalis {

// The points of a contour in axis values, and back.
std::vector<QPointF> ContourPoints(const QCPCurve* contour);
void SetContourPoints(QCPCurve* contour, const std::vector<QPointF>& points);
// The tag identifying the data object a contour belongs to (0 = none).
qint64 ContourTag(const QCPCurve* contour);
void SetContourTag(QCPCurve* contour, qint64 tag);

// The polygon of one contour, moved and turned in screen pixels.
class ContourShape {
 public:
  explicit ContourShape(QCPCurve* contour) : ser(contour) {}
  int Count() const;
  bool IsIn(double px, double py) const;
  void Moveby(double dx, double dy);
  void MoveVertexby(int index, double dx, double dy);
  void MoveVertexTo(int index, double px, double py);
  void StartRotation(double px, double py);
  void Rotate(double px, double py);
  int VertexUnderMouse(double px, double py) const;

  QCPCurve* ser;

 private:
  QPointF ToPixel(const QPointF& value) const;
  QPointF ToValue(const QPointF& pixel) const;
  double CenterX = 0, CenterY = 0, R = 0, Theta = 0;
  std::vector<std::pair<double, double>> vertices;  // (radius, angle) at the start of a rotation
};

// The editor of the active contour: while it exists the chart can be
// neither zoomed nor panned.
class ContourEditor {
 public:
  ContourEditor(QCustomPlot* chart, QCPCurve* contour);
  ~ContourEditor();
  bool IsIn(double px, double py) const { return Pgon.IsIn(px, py); }
  void MouseDown(Qt::MouseButton button, double px, double py);
  void MouseMove(double px, double py);
  void MouseUp();
  qint64 Tag() const;
  QCPCurve* aser() const { return Pgon.ser; }

  ContourShape Pgon;
  int MovingVertex = -1;
  bool Moving = false;
  bool Rotating = false;

 private:
  QCustomPlot* Parent;
  double mx = 0, my = 0;
  int fInteractions = 0;
  int fSelectionRect = 0;
};

// Owned by the chart; an owner that destroys the chart deletes the tool first,
// since its editor talks to the chart when it goes.
class GateTool : public QObject {
  Q_OBJECT
 public:
  explicit GateTool(QCustomPlot* chart);
  ~GateTool() override;

  QCustomPlot* Chart() const { return fChart; }
  // Drawing mode: the next clicks draw a new contour.
  bool Genesis() const { return fGenesis; }
  void SetGenesis(bool on);

  QCPCurve* CreateContour();
  QCPCurve* GetContours(int index) const;
  int ContourCount() const;
  void DeleteContours();
  void Clear();
  // Repaints and runs the hover test again (after the owner redrew its contours).
  void EndContourDrawing();

  // The contour under the mouse, the active one last.
  const QList<QCPCurve*>& ActiveContours() const { return fActive; }
  ContourEditor* PolygonTool() const { return fEditor.get(); }
  QCPCurve* Contour() const { return fContour; }

  bool Disable = false;
  bool DrawingGate = false;

 signals:
  void endGateDrawing(QCPCurve* contour);
  void regate(QCPCurve* contour);
  void annotation(QCPCurve* contour);
  void annotationLeave();

 private:
  void OnMouseDown(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);
  void AddPoint(double px, double py);
  void HoverTest(double px, double py);
  bool HitContour(QCPCurve* contour, double px, double py) const;

  QCustomPlot* fChart;
  QCPCurve* fContour = nullptr;  // owned by the chart
  std::unique_ptr<ContourEditor> fEditor;
  QList<QCPCurve*> fActive;
  QList<QCPCurve*> fContours;
  bool fGenesis = false;
  bool buttondown = false;
  int mousex = -1, mousey = -1;
  qint64 LastTag = 0;
  QCursor chartcursor;
  int fSavedInteractions = -1;  // the chart's zoom and pan while a contour is drawn
  int fSavedSelectionRect = 0;
  std::mt19937 fRandom{std::random_device{}()};
};

}  // namespace vortalis
