#include "gui/plots/gate_tool.h"

#include <qcustomplot.h>
#include <QMouseEvent>
#include <cmath>

#include "core/base/geometry.h"
#include "core/plots/plot_colors.h"
#include "gui/base/colors.h"

namespace vortalis {

namespace {

constexpr const char* kContourName = "$gate";
constexpr double kTolerance = 6;  // pixels

// Polar form used by rotation: a tiny x falls back to |y|.
std::pair<double, double> Polar(double x, double y) {
  double r;
  if (std::abs(x) <= 1e-34)
    r = std::abs(y) <= 1e-34 ? 0 : std::abs(y);
  else
    r = std::hypot(x, y);
  return {r, std::atan2(y, x)};
}

}  // namespace

std::vector<QPointF> ContourPoints(const QCPCurve* contour) {
  std::vector<QPointF> points;
  for (auto it = contour->data()->constBegin(); it != contour->data()->constEnd(); ++it)
    points.emplace_back(it->key, it->value);
  return points;
}

void SetContourPoints(QCPCurve* contour, const std::vector<QPointF>& points) {
  QVector<double> t, x, y;
  for (std::size_t i = 0; i < points.size(); ++i) {
    t << static_cast<double>(i);
    x << points[i].x();
    y << points[i].y();
  }
  contour->setData(t, x, y, true);
}

qint64 ContourTag(const QCPCurve* contour) { return contour->property("tag").toLongLong(); }
void SetContourTag(QCPCurve* contour, qint64 tag) { contour->setProperty("tag", tag); }

// --- ContourShape ---------------------------------------------------------------

int ContourShape::Count() const { return ser->dataCount(); }

QPointF ContourShape::ToPixel(const QPointF& v) const {
  return {ser->keyAxis()->coordToPixel(v.x()), ser->valueAxis()->coordToPixel(v.y())};
}

QPointF ContourShape::ToValue(const QPointF& p) const {
  return {ser->keyAxis()->pixelToCoord(p.x()), ser->valueAxis()->pixelToCoord(p.y())};
}

int ContourShape::VertexUnderMouse(double px, double py) const {
  const auto points = ContourPoints(ser);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF p = ToPixel(points[i]);
    if (std::hypot(p.x() - px, p.y() - py) < kTolerance) return static_cast<int>(i);
  }
  return -1;
}

bool ContourShape::IsIn(double px, double py) const {
  std::vector<TDoublePoint> polygon;
  for (const QPointF& p : ContourPoints(ser)) polygon.push_back({p.x(), p.y()});
  const QPointF v = ToValue({px, py});
  return PointInPolygon({v.x(), v.y()}, polygon) || VertexUnderMouse(px, py) >= 0;
}

void ContourShape::Moveby(double dx, double dy) {
  auto points = ContourPoints(ser);
  for (QPointF& p : points) p = ToValue(ToPixel(p) + QPointF(dx, dy));
  SetContourPoints(ser, points);
}

void ContourShape::MoveVertexby(int index, double dx, double dy) {
  auto points = ContourPoints(ser);
  if (index < 0 || index >= static_cast<int>(points.size())) return;
  const QPointF p = ToPixel(points[index]) + QPointF(dx, dy);
  MoveVertexTo(index, p.x(), p.y());
}

void ContourShape::MoveVertexTo(int index, double px, double py) {
  auto points = ContourPoints(ser);
  const int n = static_cast<int>(points.size());
  if (index < 0 || index >= n) return;
  points[index] = ToValue({px, py});
  // The ring stays closed: the first and the last point move together.
  if (index == 0) points[n - 1] = points[0];
  if (index == n - 1) points[0] = points[n - 1];
  SetContourPoints(ser, points);
}

void ContourShape::StartRotation(double px, double py) {
  const auto points = ContourPoints(ser);
  if (points.empty()) return;
  double sx = 0, sy = 0;
  for (const QPointF& p : points) {
    const QPointF q = ToPixel(p);
    sx += q.x();
    sy += q.y();
  }
  CenterX = sx / static_cast<double>(points.size());
  CenterY = sy / static_cast<double>(points.size());
  std::tie(R, Theta) = Polar(px - CenterX, py - CenterY);
  vertices.clear();
  for (const QPointF& p : points) {
    const QPointF q = ToPixel(p);
    vertices.push_back(Polar(q.x() - CenterX, q.y() - CenterY));
  }
}

void ContourShape::Rotate(double px, double py) {
  auto points = ContourPoints(ser);
  if (points.size() != vertices.size()) return;
  const auto [r, theta] = Polar(px - CenterX, py - CenterY);
  const double scale = R == 0 ? 1 : r / R;
  const double turn = theta - Theta;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double radius = vertices[i].first * scale, angle = vertices[i].second + turn;
    const double x = std::round(CenterX + radius * std::cos(angle));
    const double y = std::round(CenterY + radius * std::sin(angle));
    points[i] = ToValue({x, y});
  }
  SetContourPoints(ser, points);
}

// --- ContourEditor --------------------------------------------------------

ContourEditor::ContourEditor(QCustomPlot* chart, QCPCurve* contour) : Pgon(contour), Parent(chart) {
  fInteractions = static_cast<int>(chart->interactions());
  fSelectionRect = static_cast<int>(chart->selectionRectMode());
  chart->setInteractions(QCP::Interactions());
  chart->setSelectionRectMode(QCP::srmNone);
}

ContourEditor::~ContourEditor() {
  Parent->setInteractions(QCP::Interactions(fInteractions));
  Parent->setSelectionRectMode(static_cast<QCP::SelectionRectMode>(fSelectionRect));
}

qint64 ContourEditor::Tag() const { return ContourTag(Pgon.ser); }

void ContourEditor::MouseDown(Qt::MouseButton button, double px, double py) {
  mx = px;
  my = py;
  if (button == Qt::LeftButton) {
    Moving = true;
    MovingVertex = Pgon.VertexUnderMouse(px, py);
  } else if (button == Qt::RightButton) {
    Rotating = true;
    Pgon.StartRotation(px, py);
  }
}

void ContourEditor::MouseMove(double px, double py) {
  if (Rotating) {
    Pgon.Rotate(px, py);
  } else {
    const double dmx = px - mx, dmy = py - my;
    if (Moving) {
      if (MovingVertex >= 0)
        Pgon.MoveVertexby(MovingVertex, dmx, dmy);
      else
        Pgon.Moveby(dmx, dmy);
    }
  }
  mx = px;
  my = py;
  Parent->replot(QCustomPlot::rpQueuedReplot);
}

void ContourEditor::MouseUp() {
  Moving = false;
  Rotating = false;
  MovingVertex = -1;
}

// --- GateTool -----------------------------------------------------------------

GateTool::GateTool(QCustomPlot* chart) : QObject(chart), fChart(chart) {
  // The chart's own handlers (zoom, drag, the owner's slots) stay connected;
  // the tool's run alongside them.
  connect(chart, &QCustomPlot::mousePress, this, &GateTool::OnMouseDown);
  connect(chart, &QCustomPlot::mouseMove, this, &GateTool::OnMouseMove);
  connect(chart, &QCustomPlot::mouseRelease, this, &GateTool::OnMouseUp);
}

GateTool::~GateTool() { fEditor.reset(); }

void GateTool::SetGenesis(bool on) {
  if (on == fGenesis) return;
  fGenesis = on;
  if (on) {
    chartcursor = fChart->cursor();
    fChart->setCursor(Qt::PointingHandCursor);
  } else {
    fChart->setCursor(chartcursor);
  }
}

QCPCurve* GateTool::CreateContour() {
  auto* c = new QCPCurve(fChart->xAxis, fChart->yAxis);
  c->setName(kContourName);
  c->setPen(QPen(Qt::black, 2));
  c->setScatterStyle(QCPScatterStyle::ssNone);
  c->setSelectable(QCP::stNone);
  fContours << c;
  return c;
}

QCPCurve* GateTool::GetContours(int index) const {
  // Contours the chart no longer holds are not counted.
  int k = 0;
  for (QCPCurve* c : fContours)
    if (fChart->hasPlottable(c) && k++ == index) return c;
  return nullptr;
}

int GateTool::ContourCount() const {
  int n = 0;
  for (QCPCurve* c : fContours)
    if (fChart->hasPlottable(c)) ++n;
  return n;
}

void GateTool::DeleteContours() {
  Clear();
  // A contour being drawn goes too: drawing starts again from nothing.
  fContour = nullptr;
  DrawingGate = false;
  for (QCPCurve* c : fContours)
    if (fChart->hasPlottable(c)) fChart->removePlottable(c);
  fContours.clear();
}

void GateTool::Clear() {
  fEditor.reset();
  fActive.clear();
}

void GateTool::EndContourDrawing() {
  fChart->replot();
  if (mousex >= 0) HoverTest(mousex, mousey);
}

void GateTool::AddPoint(double px, double py) {
  auto points = ContourPoints(fContour);
  const QPointF v(fChart->xAxis->pixelToCoord(px), fChart->yAxis->pixelToCoord(py));
  if (points.empty()) {
    points = {v, v, v};
  } else {
    // first, ..., new vertex, (floating,) first: the old closing copy moves to
    // the mouse and a new closing copy is appended.
    points.back() = v;
    points.push_back(points.front());
  }
  SetContourPoints(fContour, points);
}

void GateTool::OnMouseDown(QMouseEvent* event) {
  if (Disable) return;
  const QPointF pos = event->position();
  buttondown = true;
  if (fGenesis) {
    DrawingGate = true;
    if (!fContour) {
      if (fSavedInteractions < 0) {
        fSavedInteractions = static_cast<int>(fChart->interactions());
        fSavedSelectionRect = static_cast<int>(fChart->selectionRectMode());
      }
      fChart->setInteractions(QCP::Interactions());
      fChart->setSelectionRectMode(QCP::srmNone);
      fContour = CreateContour();
      fContour->setPen(QPen(ToQColor(NewGateColor(fRandom)), 2));
    }
    if (event->button() == Qt::LeftButton) AddPoint(pos.x(), pos.y());
    fChart->replot(QCustomPlot::rpQueuedReplot);
    return;
  }
  if (fEditor) {
    fActive.clear();
    LastTag = fEditor->Tag();
    fEditor->MouseDown(event->button(), pos.x(), pos.y());
  }
}

void GateTool::OnMouseMove(QMouseEvent* event) {
  if (Disable) return;
  const QPointF pos = event->position();
  const int x = qRound(pos.x()), y = qRound(pos.y());
  if (x == mousex && y == mousey) return;
  mousex = x;
  mousey = y;
  if (DrawingGate && fContour) {
    auto points = ContourPoints(fContour);
    if (points.size() >= 2) {
      points[points.size() - 2] = QPointF(fChart->xAxis->pixelToCoord(pos.x()), fChart->yAxis->pixelToCoord(pos.y()));
      SetContourPoints(fContour, points);
      fChart->replot(QCustomPlot::rpQueuedReplot);
    }
    return;
  }
  if (fGenesis) return;
  if (buttondown) {
    if (fEditor) fEditor->MouseMove(pos.x(), pos.y());
    return;
  }
  HoverTest(pos.x(), pos.y());
}

void GateTool::HoverTest(double px, double py) {
  // Drop entries the chart no longer holds.
  fActive.erase(std::remove_if(fActive.begin(), fActive.end(),
                               [this](QCPCurve* c) { return !fChart->hasPlottable(c) || !fContours.contains(c); }),
                fActive.end());
  for (QCPCurve* c : fContours) {
    if (!fChart->hasPlottable(c)) continue;
    const bool hit = HitContour(c, px, py);
    if (hit && !fActive.contains(c)) fActive << c;
    if (!hit) fActive.removeAll(c);
  }
  // The contour grabbed last stays active where contours overlap.
  if (LastTag != 0) {
    for (int i = 0; i + 1 < fActive.size(); ++i)
      if (ContourTag(fActive[i]) == LastTag) {
        fActive.swapItemsAt(i, fActive.size() - 1);
        break;
      }
    LastTag = 0;
  }
  QCPCurve* active = fActive.isEmpty() ? nullptr : fActive.last();
  QCPCurve* previous = fEditor ? fEditor->aser() : nullptr;
  if (active != previous) {
    if (previous && fChart->hasPlottable(previous)) previous->setScatterStyle(QCPScatterStyle::ssNone);
    fEditor.reset();
    if (active) {
      active->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, active->pen().color(), 6));
      fEditor = std::make_unique<ContourEditor>(fChart, active);
      emit annotation(active);
    }
    fChart->replot(QCustomPlot::rpQueuedReplot);
  }
  if (!active) {
    emit annotationLeave();
    fEditor.reset();
  } else if (fEditor) {
    fEditor->MouseMove(px, py);
  }
}

bool GateTool::HitContour(QCPCurve* contour, double px, double py) const {
  const auto points = ContourPoints(contour);
  if (points.empty()) return false;
  QCPAxis* xa = contour->keyAxis();
  QCPAxis* ya = contour->valueAxis();
  const double x = xa->pixelToCoord(px), y = ya->pixelToCoord(py);
  std::vector<TDoublePoint> polygon;
  for (const QPointF& p : points) polygon.push_back({p.x(), p.y()});
  if (PointInPolygon({x, y}, polygon)) return true;
  const double tx = std::abs(xa->pixelToCoord(kTolerance) - xa->pixelToCoord(0));
  const double ty = std::abs(ya->pixelToCoord(kTolerance) - ya->pixelToCoord(0));
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    if (std::abs(x - points[i].x()) <= tx && std::abs(y - points[i].y()) <= ty) return true;
  return false;
}

void GateTool::OnMouseUp(QMouseEvent* event) {
  if (Disable) return;
  buttondown = false;
  if (DrawingGate) {
    if (event->button() == Qt::RightButton) {
      fChart->unsetCursor();
      // Zoom and pan as they were before drawing, the zoom rectangle included.
      if (fSavedInteractions >= 0) {
        fChart->setInteractions(QCP::Interactions(fSavedInteractions));
        fChart->setSelectionRectMode(static_cast<QCP::SelectionRectMode>(fSavedSelectionRect));
      }
      fSavedInteractions = -1;
      DrawingGate = false;
      QCPCurve* finished = fContour;
      fContour = nullptr;
      fGenesis = false;
      emit endGateDrawing(finished);
    }
    return;
  }
  if (fEditor) {
    fEditor->MouseUp();
    emit regate(fEditor->aser());
  }
}

}  // namespace vortalis
