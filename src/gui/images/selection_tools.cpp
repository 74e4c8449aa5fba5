/*
 * Implements the selection tools that ImageView drives with its mouse events. The base MouseMove
 * records the pointer in mx/my and the step since the previous recorded position in dmx/dmy, and
 * each subclass's MouseMove calls it first. Each change ends in Repaint, which asks the surface to
 * redraw; Draw paints the figure then. The rectangle is created or resized from a hit test against
 * its edges. The polygon collects vertices until a right click closes it, then moves single
 * vertices or the whole shape. The grid is stretched open from its first corner, then dragged by
 * corners, side midpoints or body.
 */
#include "gui/images/selection_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vortalis {

// Drops the tool's cursor and redraws, so the figure disappears with the tool.
SelectionTool::~SelectionTool() {
  if (Parent) {
    Parent->unsetCursor();
    Parent->update();
  }
}

bool SelectionTool::MouseMove(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // The step is measured from the last recorded position, so dragged figures move with the
  // pointer, not to it.
  dmx = p.x() - mx;
  mx = p.x();
  dmy = p.y() - my;
  my = p.y();
  return false;
}

void SelectionTool::SetVisible(bool v) {
  if (FVisible == v) return;
  FVisible = v;
  Repaint();
}

void SelectionTool::Repaint() const { Parent->update(); }

void SelectionTool::SetCursor(int shape) const { Parent->setCursor(static_cast<Qt::CursorShape>(shape)); }

void SelectionTool::DrawNode(QPainter& p, int x, int y) { p.drawRect(x - 4, y - 4, 8, 8); }

// Rectangle ------------------------------------------------------------------

void SelectRectangle::Draw(QPainter& p) const {
  if (!FVisible) return;
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygon({QPoint(FLeft, FTop), QPoint(FRight, FTop), QPoint(FRight, FBottom), QPoint(FLeft, FBottom),
                           QPoint(FLeft, FTop)}));
}

void SelectRectangle::SetLeft(int v) {
  FLeft = std::clamp(v, 0, Parent->width() - 1);
  Repaint();
}
void SelectRectangle::SetRight(int v) {
  FRight = std::clamp(v, 0, Parent->width() - 1);
  Repaint();
}
void SelectRectangle::SetTop(int v) {
  FTop = std::clamp(v, 0, Parent->height() - 1);
  Repaint();
}
void SelectRectangle::SetBottom(int v) {
  FBottom = std::clamp(v, 0, Parent->height() - 1);
  Repaint();
}

// Bands reach 4 pixels either side of each edge. With FLeft 10, FRight 50, FTop 20 and FBottom 60,
// the point (12, 40) is in the left band and between the top and bottom bands, so it gives left.
// The tests assume left ≤ right and top ≤ bottom, which MouseUp restores.
TMousePos SelectRectangle::HitTest() const {
  if (!FVisible) return TMousePos::nowhere;
  const auto band = [](int v, int edge) { return v >= edge - 4 && v <= edge + 4; };
  const auto row = [&](TMousePos top, TMousePos mid, TMousePos bottom) {
    if (band(my, FTop)) return top;
    if (my > FTop + 4 && my < FBottom - 4) return mid;
    if (band(my, FBottom)) return bottom;
    return TMousePos::nowhere;
  };
  if (band(mx, FLeft)) return row(TMousePos::lefttop, TMousePos::left, TMousePos::leftbottom);
  if (mx > FLeft + 4 && mx < FRight - 4) return row(TMousePos::top, TMousePos::center, TMousePos::bottom);
  if (band(mx, FRight)) return row(TMousePos::righttop, TMousePos::right, TMousePos::rightbottom);
  return TMousePos::nowhere;
}

bool SelectRectangle::MouseDown(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return false;
  const QPoint p = e->position().toPoint();
  mx = p.x();
  my = p.y();
  MousePlace = HitTest();
  // A press off the box starts a new zero-size box at the pointer, with its bottom-right corner as
  // the dragged part; the edges move while it is hidden.
  if (MousePlace == TMousePos::nowhere) {
    SetVisible(false);
    SetTop(my);
    SetBottom(my);
    SetLeft(mx);
    SetRight(mx);
    MousePlace = TMousePos::rightbottom;
    SetVisible(true);
  }
  dragging = true;
  return true;
}

bool SelectRectangle::MouseMove(QMouseEvent* e) {
  SelectionTool::MouseMove(e);
  if (!dragging) {
    switch (HitTest()) {
      case TMousePos::nowhere:
        SetCursor(Qt::ArrowCursor);
        break;
      case TMousePos::lefttop:
      case TMousePos::rightbottom:
        SetCursor(Qt::SizeFDiagCursor);
        break;
      case TMousePos::top:
      case TMousePos::bottom:
        SetCursor(Qt::SizeVerCursor);
        break;
      case TMousePos::righttop:
      case TMousePos::leftbottom:
        SetCursor(Qt::SizeBDiagCursor);
        break;
      case TMousePos::left:
      case TMousePos::right:
        SetCursor(Qt::SizeHorCursor);
        break;
      case TMousePos::center:
        SetCursor(Qt::SizeAllCursor);
        break;
    }
    return false;
  }
  // center moves all four edges by the same step, corners move two edges and sides one. The
  // setters clamp, so at the surface border a moved box shrinks instead of sliding.
  const bool left = MousePlace == TMousePos::lefttop || MousePlace == TMousePos::left ||
                    MousePlace == TMousePos::leftbottom || MousePlace == TMousePos::center;
  const bool right = MousePlace == TMousePos::righttop || MousePlace == TMousePos::right ||
                     MousePlace == TMousePos::rightbottom || MousePlace == TMousePos::center;
  const bool top = MousePlace == TMousePos::lefttop || MousePlace == TMousePos::top ||
                   MousePlace == TMousePos::righttop || MousePlace == TMousePos::center;
  const bool bottom = MousePlace == TMousePos::leftbottom || MousePlace == TMousePos::bottom ||
                      MousePlace == TMousePos::rightbottom || MousePlace == TMousePos::center;
  if (left) SetLeft(FLeft + dmx);
  if (right) SetRight(FRight + dmx);
  if (top) SetTop(FTop + dmy);
  if (bottom) SetBottom(FBottom + dmy);
  return true;
}

void SelectRectangle::MouseUp(QMouseEvent*) {
  dragging = false;
  // A box with zero width or height is hidden. Dragging a corner past the opposite one leaves
  // edges crossed, and the swaps undo that.
  if (FLeft == FRight || FTop == FBottom) SetVisible(false);
  if (FTop > FBottom) std::swap(FTop, FBottom);
  if (FLeft > FRight) std::swap(FLeft, FRight);
  Repaint();
}

// Polygon --------------------------------------------------------------------

SelectPolygon::SelectPolygon(QWidget* surface) : SelectionTool(surface) {
  // The first mouse step is measured from (0, 0), so this vertex jumps to the pointer; VertexIndex
  // 0 and movevertex true make MouseMove drag it before any click.
  Vertices.push_back({0, 0});
  FVisible = true;
}

void SelectPolygon::Draw(QPainter& p) const {
  if (Vertices.empty()) return;
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  // With fewer than three vertices the path starts at the first vertex and stays open; from three
  // on it starts at the last vertex, which closes the outline.
  QPoint from =
      Vertices.size() < 3 ? QPoint(Vertices[0].x, Vertices[0].y) : QPoint(Vertices.back().x, Vertices.back().y);
  for (std::size_t i = 0; i < Vertices.size(); ++i) {
    const QPoint to(Vertices[i].x, Vertices[i].y);
    p.drawLine(from, to);
    from = to;
    if (static_cast<int>(i) == VertexIndex) DrawNode(p, to.x(), to.y());
  }
}

int SelectPolygon::IsInVertex(int X, int Y) const {
  for (std::size_t i = 0; i < Vertices.size(); ++i)
    if (InNode(Vertices[i].x, Vertices[i].y, X, Y)) return static_cast<int>(i);
  return -1;
}

void SelectPolygon::MoveBy(int dx, int dy) {
  for (auto& v : Vertices) {
    v.x += dx;
    v.y += dy;
  }
  Repaint();
}

bool SelectPolygon::MouseDown(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // While building, a right click closes the polygon and stops vertices following the pointer. Any
  // other button adds a vertex at the pointer, which then becomes the one that follows.
  if (!accomplished) {
    if (e->button() == Qt::RightButton) {
      accomplished = true;
      movevertex = false;
    } else {
      Vertices.push_back({p.x(), p.y()});
      VertexIndex = static_cast<int>(Vertices.size()) - 1;
    }
    Repaint();
    return true;
  }
  // Once closed, a press on a vertex handle drags that vertex and a press inside drags the whole
  // polygon; a press elsewhere is left unused.
  VertexIndex = IsInVertex(p.x(), p.y());
  if (VertexIndex >= 0) {
    movevertex = true;
    movepolygon = false;
  } else if (IsIn(p.x(), p.y())) {
    movevertex = false;
    movepolygon = true;
  } else {
    movevertex = movepolygon = false;
    return false;
  }
  return true;
}

bool SelectPolygon::MouseMove(QMouseEvent* e) {
  SelectionTool::MouseMove(e);
  if (movevertex && VertexIndex >= 0 && VertexIndex < static_cast<int>(Vertices.size())) {
    Vertices[static_cast<std::size_t>(VertexIndex)].x += dmx;
    Vertices[static_cast<std::size_t>(VertexIndex)].y += dmy;
    Repaint();
    return true;
  }
  if (movepolygon) {
    MoveBy(dmx, dmy);
    return true;
  }
  // Not dragging: the vertex under the pointer is highlighted, with a repaint only when it
  // changes.
  const int under = IsInVertex(mx, my);
  if (under != VertexIndex) {
    VertexIndex = under;
    Repaint();
  }
  SetCursor(under >= 0 || IsIn(mx, my) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  return false;
}

void SelectPolygon::MouseUp(QMouseEvent*) {
  // While building, movevertex stays set, so the newest vertex keeps following the pointer between
  // clicks.
  if (accomplished) movevertex = movepolygon = false;
}

// Grid -----------------------------------------------------------------------

TPaintPoint SelectGrid::Side(int i) const {
  // Midpoint of side i, from corner i to the next one, wrapping from 3 to 0; corners (0,0) and
  // (10,5) give (5,2) by integer division.
  const auto& a = fShape.corners[static_cast<std::size_t>(i)];
  const auto& b = fShape.corners[static_cast<std::size_t>((i + 1) % 4)];
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

bool SelectGrid::IsOnGrid(int X, int Y) const {
  // A point counts when it is inside the quadrilateral or on any corner or side handle.
  if (PolygonContains(fShape.corners, X, Y)) return true;
  for (int i = 0; i < 4; ++i) {
    const auto& c = fShape.corners[static_cast<std::size_t>(i)];
    const auto s = Side(i);
    if (InNode(c.x, c.y, X, Y) || InNode(s.x, s.y, X, Y)) return true;
  }
  return false;
}

void SelectGrid::Draw(QPainter& p) const {
  if (!FVisible) return;
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  const auto& c = fShape.corners;
  const auto pt = [](const TPaintPoint& v) { return QPoint(v.x, v.y); };
  for (int i = 0; i < 4; ++i) {
    DrawNode(p, c[static_cast<std::size_t>(i)].x, c[static_cast<std::size_t>(i)].y);
    const auto s = Side(i);
    DrawNode(p, s.x, s.y);
  }
  p.drawPolygon(QPolygon({pt(c[0]), pt(c[1]), pt(c[2]), pt(c[3])}));
  // The point k/div of the way from a to b, rounded; with a.x 0, b.x 100, div 3 and k 1 it gives x
  // 33.
  const auto along = [](const TPaintPoint& a, const TPaintPoint& b, int k, int div) {
    return QPoint(a.x + static_cast<int>(std::nearbyint(static_cast<double>(k) * (b.x - a.x) / div)),
                  a.y + static_cast<int>(std::nearbyint(static_cast<double>(k) * (b.y - a.y) / div)));
  };
  // Lines join matching points on the c0–c1 and c3–c2 edges, making xdiv columns; the next loop
  // makes ydiv rows between the c0–c3 and c1–c2 edges.
  for (int k = 1; k < fShape.xdiv; ++k)
    p.drawLine(along(c[0], c[1], k, fShape.xdiv), along(c[3], c[2], k, fShape.xdiv));
  for (int k = 1; k < fShape.ydiv; ++k)
    p.drawLine(along(c[0], c[3], k, fShape.ydiv), along(c[1], c[2], k, fShape.ydiv));
  // The targets, which are what the grid selects.
  p.setPen(QPen(Qt::yellow, 1));
  for (int j = 0; j < fShape.ydiv; ++j)
    for (int i = 0; i < fShape.xdiv; ++i) {
      QPolygonF well;
      for (const TDoublePoint& v : GridWell(fShape, i, j, 24)) well << QPointF(v.x, v.y);
      p.drawPolygon(well);
    }
}

void SelectGrid::SetRadius(double radius) {
  if (fShape.radius == radius) return;
  fShape.radius = radius;
  Repaint();
}

bool SelectGrid::MouseDown(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  mx = p.x();
  my = p.y();
  if (Creation) {
    // In creation every corner collapses to the press point. MouseMove then opens the grid: c[1]
    // takes the x steps, c[3] the y steps and c[2] both.
    for (auto& c : fShape.corners) c = {p.x(), p.y()};
    SetVisible(true);
    dragging = false;
    return true;
  }
  if (!IsOnGrid(p.x(), p.y())) return false;
  dragging = true;
  // If a corner handle and a side handle both hold the point, MouseMove moves the corner. With
  // neither index set, the whole grid moves.
  for (int i = 0; i < 4; ++i) {
    const auto& c = fShape.corners[static_cast<std::size_t>(i)];
    const auto s = Side(i);
    if (InNode(c.x, c.y, p.x(), p.y())) movingnode = i;
    if (InNode(s.x, s.y, p.x(), p.y())) movingside = i;
  }
  return true;
}

bool SelectGrid::MouseMove(QMouseEvent* e) {
  SelectionTool::MouseMove(e);
  auto& c = fShape.corners;
  const auto move = [this](TPaintPoint& v, int dx, int dy) {
    v.x += dx;
    v.y += dy;
  };
  if (Creation && FVisible && (e->buttons() & Qt::LeftButton)) {
    move(c[1], dmx, 0);
    move(c[2], dmx, dmy);
    move(c[3], 0, dmy);
  } else if (dragging) {
    if (movingnode >= 0) {
      move(c[static_cast<std::size_t>(movingnode)], dmx, dmy);
    } else if (movingside >= 0) {
      move(c[static_cast<std::size_t>(movingside)], dmx, dmy);
      move(c[static_cast<std::size_t>((movingside + 1) % 4)], dmx, dmy);
    } else {
      for (auto& v : c) move(v, dmx, dmy);
    }
  } else {
    return false;
  }
  Repaint();
  return true;
}

void SelectGrid::MouseUp(QMouseEvent*) {
  // Creation ends only after the grid has been shown, and the first press shows it.
  if (FVisible) Creation = false;
  dragging = false;
  movingnode = movingside = -1;
}

}  // namespace vortalis
