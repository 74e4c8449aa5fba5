#pragma once
// Draws a plate of wells and lets the user select wells with the mouse.
#include <QWidget>

#include "core/plates/plate_grid.h"

namespace vortalis {

class PlateWidget : public QWidget {
  Q_OBJECT
 public:
  // The plate stays the caller's and must outlive the widget.
  explicit PlateWidget(TNWellPlate& plate, QWidget* parent = nullptr);

  TNWellPlate& Plate() const { return fPlate; }
  QSize sizeHint() const override { return {620, 420}; }

 signals:
  // After every release of the mouse button.
  void selectionChanged();
  void wellRightPressed(int col, int row);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void LayOut();
  void PaintWell(QPainter& p, const TWell& w) const;

  TNWellPlate& fPlate;
  TGridPoint fStart{-1, -1};
  bool fDragging = false;
  bool fToggleDrag = false;
};

}  // namespace vortalis
