#include "gui/plates/plate_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "core/analysis/band_list.h"
#include "core/base/histogram.h"

namespace vortalis {
namespace {

QColor ToQColor(TColor c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
QRect ToQRect(const TRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// Black or white, whichever reads better on `c`.
QColor ReadableOn(const QColor& c) { return c.lightness() > 128 ? Qt::black : Qt::white; }

// The histogram value at fraction t (0..1) of its bins, linearly interpolated.
double Interpolated(const Histogram& h, double t) {
  const int n = h.Count();
  if (n == 0) return 0;
  const double x = std::clamp(t, 0.0, 1.0) * (n - 1);
  const int i = static_cast<int>(x);
  const double y0 = h.Yvalue()[static_cast<std::size_t>(i)];
  const double y1 = h.Yvalue()[static_cast<std::size_t>(std::min(i + 1, n - 1))];
  return y0 + (y1 - y0) * (x - i);
}

}  // namespace

PlateWidget::PlateWidget(TNWellPlate& plate, QWidget* parent) : QWidget(parent), fPlate(plate) {
  setMouseTracking(true);
  setMinimumSize(120, 90);
}

void PlateWidget::LayOut() {
  const QFontMetrics fm(font());
  fPlate.Layout(width(), height(), fm.horizontalAdvance('H'), fm.height());
}

void PlateWidget::paintEvent(QPaintEvent*) {
  LayOut();
  QImage buffer(size(), QImage::Format_RGB32);
  buffer.fill(palette().window().color());
  QPainter p(&buffer);
  p.setFont(font());
  if (fPlate.Drawn()) {
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRoundedRect(ToQRect(fPlate.PlateBounds), 5, 5);
    for (const auto& row : fPlate.Wells)
      for (const auto& w : row) PaintWell(p, *w);
    const auto header = [&](const TPseudoWell& h) {
      const QRect r = ToQRect(h.Bounds);
      p.fillRect(r, ToQColor(h.Backcolor));
      p.setPen(ReadableOn(ToQColor(h.Backcolor)));
      p.drawText(r, Qt::AlignCenter, QString::fromStdString(h.text));
    };
    for (const auto& h : fPlate.Cols) header(*h);
    for (const auto& h : fPlate.Rows) header(*h);
    if (fPlate.SelWell) header(*fPlate.SelWell);
  }
  p.end();
  QPainter(this).drawImage(0, 0, buffer);
}

void PlateWidget::PaintWell(QPainter& p, const TWell& w) const {
  if (w.Bounds.Empty()) return;
  const QRect r = ToQRect(w.Bounds);
  const QColor color = ToQColor(w.Color);
  p.fillRect(r, w.FSelected ? color : QColor(Qt::white));
  if (w.FSelected) {
    QPen dash(QColor(255 - color.red(), 255 - color.green(), 255 - color.blue()), 1, Qt::DashLine);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-2, -2, 2, 2));
  }
  const Histogram* h = w.Histo();
  const QColor fill = w.Enabled() ? color : QColor(Qt::gray);
  const bool asCircle = !h || h->Count() <= 1 || w.CellType == TCellType::ctCircle || !w.Enabled();
  p.setPen(Qt::NoPen);
  if (w.DefaultDraw || !w.Enabled()) {
    if (asCircle) {
      p.setBrush(fill);
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
    } else if (w.CellType == TCellType::ctHorizontal) {
      const int inset = w.FSelected ? 4 : 0;
      const QRect box = r.adjusted(inset, inset, -inset, -inset);
      p.fillRect(box, fill.lighter(170));
      const int in = w.FSelected ? 5 : 1;
      const QRect plot = r.adjusted(in, in, -in, -in);
      const double top = std::max({h->MaxY(), w.AbsMax, 1.0});
      p.setPen(ToQColor(w.HistoColor));
      for (int x = 0; x < plot.width(); ++x) {
        const double v = Interpolated(*h, plot.width() > 1 ? double(x) / (plot.width() - 1) : 0);
        p.drawLine(plot.left() + x, plot.bottom(), plot.left() + x, plot.bottom() - int(v / top * plot.height()));
      }
      const double x0 = h->MinXValue(), x1 = h->MaxXValue();
      const auto px = [&](double x) { return plot.left() + (x1 > x0 ? (x - x0) / (x1 - x0) * plot.width() : 0); };
      if (w.YValues.size() > 1) {
        QPainterPath curve;
        for (std::size_t i = 0; i < w.YValues.size(); ++i) {
          const QPointF pt(plot.left() + double(i) / (w.YValues.size() - 1) * plot.width(),
                           plot.bottom() - w.YValues[i] / top * plot.height());
          i == 0 ? curve.moveTo(pt) : curve.lineTo(pt);
        }
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve);
      }
      p.setPen(Qt::blue);
      for (int b = 0; b < w.Gauss().Count(); ++b) {
        const int x = int(px(w.Gauss()[b].B0));
        if (x >= plot.left() && x <= plot.right()) p.drawLine(x, plot.top(), x, plot.bottom());
      }
    } else if (w.CellType == TCellType::ctVertical) {
      const double top = std::max({h->MaxY(), w.AbsMax, 1.0});
      p.setPen(ToQColor(w.HistoColor));
      for (int y = 0; y < r.height(); ++y) {
        const double v = Interpolated(*h, r.height() > 1 ? 1.0 - double(y) / (r.height() - 1) : 0);
        p.drawLine(r.left(), r.top() + y, r.left() + int(v / top * r.width()), r.top() + y);
      }
    } else {
      // Polar: rays from the centre (or from the rim inwards) scaled by the
      // histogram at that angle.
      p.setBrush(fill.lighter(170));
      p.drawEllipse(r.adjusted(1, 1, -1, -1));
      const double a = r.width() / 2.0, b = r.height() / 2.0;
      const QPointF c = QRectF(r).center();
      const int n = std::max(8, int(std::min(a, b) * 2));
      const double top = std::max({h->MaxY(), w.AbsMax, 1.0});
      p.setPen(ToQColor(w.HistoColor));
      for (int i = 0; i < n; ++i) {
        const double phi = 2 * std::numbers::pi * i / n;
        const double s = Interpolated(*h, double(i) / n) / top;
        const QPointF rim(c.x() + a * std::cos(phi), c.y() - b * std::sin(phi));
        const QPointF to(c.x() + s * a * std::cos(phi), c.y() - s * b * std::sin(phi));
        if (w.CellType == TCellType::ctPolar)
          p.drawLine(c, to);
        else
          p.drawLine(rim, QPointF(rim.x() - (to.x() - c.x()), rim.y() - (to.y() - c.y())));
      }
    }
  }
  if (w.Standard) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::blue);
    const QRect disc(r.left(), r.top(), 12, 12);
    p.drawEllipse(disc);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, "S");
  }
  if (!w.Enabled()) {
    p.setPen(QPen(Qt::red, 1));
    const QRect x(r.center().x() - 5, r.center().y() - 5, 10, 10);
    if (!w.FEnabled) p.drawLine(x.topLeft(), x.bottomRight());
    if (!w.FAdminEnabled) p.drawLine(x.topRight(), x.bottomLeft());
  } else if (w.ShowText) {
    const QString text = QString::fromStdString(w.Caption.empty() ? w.Legend : w.Caption);
    p.setPen(ReadableOn(asCircle ? fill : QColor(Qt::white)));
    p.drawText(r, Qt::AlignCenter, text);
  }
}

void PlateWidget::mousePressEvent(QMouseEvent* e) {
  LayOut();
  if (e->button() == Qt::RightButton) {
    const TGridPoint cell = fPlate.MouseToCell(int(e->position().x()), int(e->position().y()));
    if (cell.row >= 0) emit wellRightPressed(cell.col, cell.row);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  const TGridPoint cell = fPlate.MouseToCell(int(e->position().x()), int(e->position().y()));
  if (cell.row < 0) return;
  const auto mods = e->modifiers();
  if (mods & Qt::ShiftModifier && fStart.row >= 0) {
    fPlate.DeselectAll();
    fPlate.SelectRectangle(fStart, cell);
  } else if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
    fPlate.ToggleWell(cell.col, cell.row);
    fToggleDrag = true;
    fDragging = true;
  } else {
    fPlate.DeselectAll();
    fPlate.ToggleWell(cell.col, cell.row);
    fStart = cell;
    fToggleDrag = false;
    fDragging = true;
  }
  update();
}

void PlateWidget::mouseMoveEvent(QMouseEvent* e) {
  LayOut();
  const QPoint pos = e->position().toPoint();
  setCursor(fPlate.SelWell && fPlate.SelWell->Bounds.Contains(pos.x(), pos.y()) ? Qt::PointingHandCursor
                                                                                : Qt::ArrowCursor);
  if (!fDragging || !(e->buttons() & Qt::LeftButton)) return;
  const TGridPoint cell = fPlate.MouseToCell(pos.x(), pos.y());
  if (cell.row < 0) return;
  if (fToggleDrag) {
    fPlate.SelectWell(cell.col, cell.row, true);
  } else if (fStart.row >= 0) {
    fPlate.DeselectAll();
    fPlate.SelectRectangle(fStart, cell);
  }
  update();
}

void PlateWidget::mouseReleaseEvent(QMouseEvent* e) {
  LayOut();
  fDragging = false;
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::LeftButton && fPlate.SelWell && fPlate.SelWell->Bounds.Contains(pos.x(), pos.y()))
    fPlate.SetSelected(!fPlate.Selected());
  emit selectionChanged();
  update();
}

}  // namespace vortalis
