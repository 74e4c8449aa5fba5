#pragma once
// Selection tools over a picture: a rectangle, a polygon and a grid of
// targets. A tool lives on one paint surface, takes its mouse events while
// it lives and draws its figure over the picture on every repaint (handles,
// cursors and hit tests as the user knows them); what the figure selects is
// worked out by the core (core/images/selection.h).
#include <QPoint>
#include <array>
#include <vector>

#include "core/images/selection.h"

class QMouseEvent;
class QPainter;
class QWidget;

namespace vortalis {

class SelectionTool {
 public:
  explicit SelectionTool(QWidget* surface) : Parent(surface) {}
  virtual ~SelectionTool();
  SelectionTool(const SelectionTool&) = delete;
  SelectionTool& operator=(const SelectionTool&) = delete;

  virtual void Draw(QPainter& p) const = 0;
  // Each returns whether the tool used the event.
  virtual bool MouseDown(QMouseEvent* e) = 0;
  virtual bool MouseMove(QMouseEvent* e);
  virtual void MouseUp(QMouseEvent* e) = 0;

  bool Visible() const { return FVisible; }
  void SetVisible(bool v);

 protected:
  void Repaint() const;
  void SetCursor(int shape) const;
  static void DrawNode(QPainter& p, int x, int y);
  static bool InNode(int nx, int ny, int x, int y) { return std::abs(x - nx) <= 4 && std::abs(y - ny) <= 4; }

  QWidget* Parent;
  bool dragging = false;
  bool FVisible = false;
  int mx = 0, my = 0, dmx = 0, dmy = 0;
};

enum class TMousePos { nowhere, lefttop, top, righttop, left, center, right, leftbottom, bottom, rightbottom };

class SelectRectangle : public SelectionTool {
 public:
  using SelectionTool::SelectionTool;
  void Draw(QPainter& p) const override;
  bool MouseDown(QMouseEvent* e) override;
  bool MouseMove(QMouseEvent* e) override;
  void MouseUp(QMouseEvent* e) override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  // Clamped to the surface.
  void SetLeft(int v);
  void SetTop(int v);
  void SetRight(int v);
  void SetBottom(int v);
  TMousePos HitTest() const;

 private:
  int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
  TMousePos MousePlace = TMousePos::nowhere;
};

class SelectPolygon : public SelectionTool {
 public:
  // Starts with one floating vertex at (0, 0) that follows the mouse.
  explicit SelectPolygon(QWidget* surface);
  void Draw(QPainter& p) const override;
  bool MouseDown(QMouseEvent* e) override;
  bool MouseMove(QMouseEvent* e) override;
  void MouseUp(QMouseEvent* e) override;

  bool IsIn(int X, int Y) const { return PolygonContains(Vertices, X, Y); }
  // The first vertex whose handle holds the point, -1 for none.
  int IsInVertex(int X, int Y) const;
  void MoveBy(int dx, int dy);
  bool Accomplished() const { return accomplished; }

  std::vector<TPaintPoint> Vertices;

 private:
  bool accomplished = false, movepolygon = false, movevertex = true;
  int VertexIndex = 0;
};

class SelectGrid : public SelectionTool {
 public:
  using SelectionTool::SelectionTool;
  void Draw(QPainter& p) const override;
  bool MouseDown(QMouseEvent* e) override;
  bool MouseMove(QMouseEvent* e) override;
  void MouseUp(QMouseEvent* e) override;

  bool IsOnGrid(int X, int Y) const;
  const TGridShape& Shape() const { return fShape; }
  // The targets' radius in cell widths; the drawn targets follow.
  void SetRadius(double radius);

 private:
  TPaintPoint Side(int i) const;

  TGridShape fShape;
  bool Creation = true;
  int movingnode = -1, movingside = -1;
};

}  // namespace vortalis
