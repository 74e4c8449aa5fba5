/*
 * A two-thumb slider that picks an integer sub-range, from min position to max position, inside
 * fMin .. fMax. Thumb images are built from small polygons that are mirrored, turned to suit the
 * orientation and tick side, scaled and bevelled. Layout then fits the ruler between the thumbs
 * and works out the pixels per value step, which ValueToPix, PixToValue and painting all use.
 * Position setters clamp and keep min position ≤ max position, emitting beforeChange first and
 * their own signals after. Notify's changed is held back during a mouse drag and sent once on
 * release.
 */
#include "gui/plots/range_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vortalis {
namespace {

// A thumb outline in unscaled units; origin is the point of the shape that sits on the thumb's
// value on the ruler.
struct TShape {
  QPoint origin;
  QPolygon polygon;
};

TShape Shape(RangeSlider::ThumbStyle style) {
  switch (style) {
    case RangeSlider::ThumbStyle::Triangle: return {{3, 3}, QPolygon({{3, 0}, {3, 6}, {0, 3}})};
    case RangeSlider::ThumbStyle::Corner: return {{6, 3}, QPolygon({{0, 0}, {6, 0}, {6, 6}})};
    case RangeSlider::ThumbStyle::Arrow:
      return {{7, 4}, QPolygon({{0, 3}, {3, 3}, {3, 0}, {7, 4}, {3, 8}, {3, 5}, {0, 5}})};
    case RangeSlider::ThumbStyle::Standard: break;
  }
  // Standard falls through to this shape.
  return {{3, 3}, QPolygon({{0, 0}, {3, 0}, {3, 7}, {0, 4}})};
}

QPoint Turn(QPoint p, int q) {
  // Only q's low two bits count, so q = 5 acts like 1; one quarter turn maps (x, y) to (-y, x).
  switch (q & 3) {
    case 1: return {-p.y(), p.x()};
    case 2: return {-p.x(), -p.y()};
    case 3: return {p.y(), -p.x()};
    default: return p;
  }
}

// A rim of `color` along the edges that `shift` uncovers, laid over `image`.
void Rim(QImage& image, const QPolygon& polygon, const QColor& color, QPoint shift) {
  // Fills the polygon, then clears a copy moved by `shift`, leaving the edge strip that the move
  // uncovers: shift (0, 1) leaves the top edge and (-1, 0) the right edge.
  QImage scratch(image.size(), QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  QPainter p(&scratch);
  p.setPen(color);
  p.setBrush(color);
  p.drawPolygon(polygon);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.drawPolygon(polygon.translated(shift));
  p.end();
  QPainter over(&image);
  over.drawImage(0, 0, scratch);
}

}  // namespace

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  resize(200, 32);
  BuildThumbs();
  Layout();
}

RangeSlider::Thumb RangeSlider::MakeThumb(bool mirrored, int quarterTurns) const {
  TShape s = Shape(fThumbStyle);
  // Mirroring negates x and reverses the vertex order so the outline keeps its winding. The origin
  // follows the polygon through every mirror, turn, shift and scale, so it still marks the value
  // point.
  if (mirrored) {
    QPolygon m;
    for (int i = s.polygon.size() - 1; i >= 0; --i) m << QPoint(-s.polygon[i].x(), s.polygon[i].y());
    s.polygon = m;
    s.origin.setX(-s.origin.x());
  }
  for (QPoint& p : s.polygon) p = Turn(p, quarterTurns);
  s.origin = Turn(s.origin, quarterTurns);
  // Moves the shape so its bounding box starts at (0, 0); the image then needs only right + 1 by
  // bottom + 1 pixels.
  const QRect box = s.polygon.boundingRect();
  s.polygon.translate(-box.left(), -box.top());
  s.origin -= box.topLeft();
  for (QPoint& p : s.polygon) p *= kScaleFactor;
  s.origin *= kScaleFactor;
  const QRect scaled = s.polygon.boundingRect();
  Thumb t;
  t.origin = s.origin;
  t.image = QImage(scaled.right() + 1, scaled.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
  t.image.fill(Qt::transparent);
  {
    QPainter p(&t.image);
    const QColor face = palette().color(QPalette::Button);
    p.setPen(face);
    p.setBrush(face);
    p.drawPolygon(s.polygon);
  }
  // Light rims on the top and left edges and dark rims on the bottom and right give the thumb a
  // raised look.
  const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
  Rim(t.image, s.polygon, light, {0, 1});
  Rim(t.image, s.polygon, light, {1, 0});
  Rim(t.image, s.polygon, dark, {0, -1});
  Rim(t.image, s.polygon, dark, {-1, 0});
  return t;
}

void RangeSlider::BuildThumbs() {
  const bool horizontal = fOrientation == Orientation::Horizontal;
  const bool bottomRight = fTickStyle == TickStyle::BottomRight;
  // Picks the quarter turns and mirroring from the orientation and tick side; the max thumb gets
  // the same turn with the opposite mirroring.
  int q = 0;
  bool minMirrored = false;
  if (horizontal && bottomRight) q = 0, minMirrored = false;
  else if (horizontal) q = 2, minMirrored = true;
  else if (bottomRight) q = 3, minMirrored = true;
  else q = 1, minMirrored = false;
  fMinThumb = MakeThumb(minMirrored, q);
  fMaxThumb = MakeThumb(!minMirrored, q);
  if (horizontal) setMinimumSize(50, 10);
  else setMinimumSize(10, 50);
}

void RangeSlider::Layout() {
  const bool horizontal = fOrientation == Orientation::Horizontal;
  // Must run after BuildThumbs, since it reads the min thumb's image size and origin: `thumb` is
  // the thumb's extent along the ruler and `across` is its origin's offset across the ruler.
  const int thumb = horizontal ? fMinThumb.image.width() : fMinThumb.image.height();
  const int across = horizontal ? fMinThumb.origin.y() : fMinThumb.origin.x();
  // A set OnGetRulerLength may change the length through its reference. The result is kept at ≥
  // 30, and the widget is resized along the ruler to hold both thumbs: thumbs 10 wide and length
  // 100 give 2 * 10 + 100 + 6 = 126. Without the callback, the length follows the widget size and
  // never drops below 0.
  if (OnGetRulerLength) {
    int length = fRulerLength;
    OnGetRulerLength(length);
    fRulerLength = std::max(length, 30);
    const int size = 2 * thumb + fRulerLength + 6;
    if (horizontal && width() != size) resize(size, height());
    if (!horizontal && height() != size) resize(width(), size);
  } else {
    fRulerLength = std::max((horizontal ? width() : height()) - 2 * thumb - 6, 0);
  }
  // Since ThumbRect centres a thumb's origin on the ruler's middle line, this puts the thumb's
  // edge 2 pixels inside the widget. When the origin lies within half a ruler width, the ruler
  // itself starts 2 pixels in instead.
  const int offset = kRulerWidth / 2 < across ? across - kRulerWidth / 2 + 2 : 2;
  fRulerRect = horizontal ? QRect(thumb + 3, offset, fRulerLength, kRulerWidth)
                          : QRect(offset, thumb + 3, kRulerWidth, fRulerLength);
  // SetMin and SetMax throw rather than let fMax ≤ fMin, so this never divides by zero; a
  // 100-pixel ruler over 0..50 gives 2 pixels per step.
  fPixelsPerStep = static_cast<double>(fRulerLength) / (fMax - fMin);
}

void RangeSlider::Rebuild() {
  emit beforeChange();
  BuildThumbs();
  Layout();
  update();
}

int RangeSlider::ValueToPix(int v) const { return static_cast<int>(std::lrint((v - fMin) * fPixelsPerStep)); }

int RangeSlider::PixToValue(int p) const {
  // With no positive scale, such as on a zero-length ruler, every pixel maps to fMin. At 2 pixels
  // per step, pixel 6 maps to fMin + 3.
  if (!(fPixelsPerStep > 0)) return fMin;
  return static_cast<int>(std::lrint(p / fPixelsPerStep)) + fMin;
}

int RangeSlider::TickStep() const {
  // A set frequency wins. Otherwise the first of 1, 2, 5, 10, 20, 50, ... is used whose ticks lie
  // ≥ 5 pixels apart or which covers the whole range. For range 1000 on 200 pixels, 20 gives 4
  // pixels and 50 gives 10, so the step is 50. The loop ends because the step grows past the
  // range.
  if (fFrequency > 0) return fFrequency;
  const double range = static_cast<double>(fMax) - fMin;
  for (long long decade = 1;; decade *= 10)
    for (const int f : {1, 2, 5}) {
      const long long step = f * decade;
      if (step * static_cast<double>(fRulerLength) / range >= 5 || step >= range) return static_cast<int>(step);
    }
}

// Places the image so that the thumb's origin lands `pixel` along the ruler and on the ruler's
// centre line.
QRect RangeSlider::ThumbRect(const Thumb& t, int pixel) const {
  if (fOrientation == Orientation::Horizontal) {
    const int centre = fRulerRect.top() + kRulerWidth / 2;
    return {QPoint(fRulerRect.left() + pixel - t.origin.x(), centre - t.origin.y()), t.image.size()};
  }
  const int centre = fRulerRect.left() + kRulerWidth / 2;
  return {QPoint(centre - t.origin.x(), fRulerRect.top() + pixel - t.origin.y()), t.image.size()};
}

QRect RangeSlider::MinThumbRect() const { return ThumbRect(fMinThumb, ValueToPix(fMinPosition) - 1); }
QRect RangeSlider::MaxThumbRect() const { return ThumbRect(fMaxThumb, ValueToPix(fMaxPosition)); }

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QRect r = fRulerRect;
  p.fillRect(r, palette().color(QPalette::Midlight));
  const QColor shadow = palette().color(QPalette::Dark), highlight = palette().color(QPalette::Light);
  // A sunken ruler: dark top and left, light bottom and right, the reverse of the thumbs' bevel.
  p.setPen(shadow);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(highlight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());

  const int step = TickStep();
  // Steps 1..9 make multiples of 10 major ticks, steps 10..99 multiples of 100, and larger steps
  // multiples of 1000.
  const int major = step >= 100 ? 1000 : step >= 10 ? 100 : step > 0 ? 10 : 1;
  p.setPen(shadow);
  p.setBrush(Qt::black);
  const bool horizontal = fOrientation == Orientation::Horizontal;
  const int mid = horizontal ? r.top() + kRulerWidth / 2 : r.left() + kRulerWidth / 2;
  // Starts at fMin rounded toward zero to a multiple of step; for a positive fMin that lies below
  // fMin and is skipped. Ticks thus fall on multiples of step from fMin up to, but not including,
  // fMax. With step 50 and major 100, ellipses go at 0 and 100 and squares at 50 and 150.
  for (long long v = fMin - (fMin % step); v < fMax; v += step) {
    if (v < fMin) continue;
    const int at = (horizontal ? r.left() : r.top()) + ValueToPix(static_cast<int>(v));
    if (v % major == 0) {
      const int len = kRulerWidth - 4;
      if (horizontal) p.drawEllipse(QRect(at - 1, mid - len / 2, 2, len));
      else p.drawEllipse(QRect(mid - len / 2, at - 1, len, 2));
    } else {
      if (horizontal) p.drawRect(QRect(at - 1, mid - 1, 2, 2));
      else p.drawRect(QRect(mid - 1, at - 1, 2, 2));
    }
  }
  p.drawImage(MinThumbRect().topLeft(), fMinThumb.image);
  p.drawImage(MaxThumbRect().topLeft(), fMaxThumb.image);
}

void RangeSlider::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void RangeSlider::Notify() {
  // Held back while a thumb is dragged; mouseReleaseEvent then sends one changed for the whole
  // drag.
  if (fGenerateChangeEvent) emit changed();
}

void RangeSlider::SetMinPosition(int v) {
  if (v == fMinPosition) return;
  // beforeChange goes out before clamping, so a value that clamps back to the current position
  // emits it and then returns. Moving min past max drags max along first: with min 10 and max 20,
  // SetMinPosition(25) sets both to 25 and emits maxPosChanged before minPosChanged.
  emit beforeChange();
  v = std::clamp(v, fMin, fMax);
  if (v == fMinPosition) return;
  if (fMaxPosition < v) {
    fMaxPosition = v;
    emit maxPosChanged(v);
  }
  fMinPosition = v;
  update();
  emit minPosChanged(v);
  Notify();
}

void RangeSlider::SetMaxPosition(int v) {
  if (v == fMaxPosition) return;
  emit beforeChange();
  v = std::clamp(v, fMin, fMax);
  if (v == fMaxPosition) return;
  if (fMinPosition > v) {
    fMinPosition = v;
    emit minPosChanged(v);
  }
  fMaxPosition = v;
  update();
  emit maxPosChanged(v);
  Notify();
}

void RangeSlider::SetMin(int v) {
  // Keeps fMin < fMax, which Layout's division needs. Positions are clamped into the new range
  // without their own signals, and Layout recomputes the pixels per step.
  if (v >= fMax) throw RangeSliderError("Min >= Max");
  if (v == fMin) return;
  emit beforeChange();
  fMin = v;
  fMinPosition = std::clamp(fMinPosition, fMin, fMax);
  fMaxPosition = std::clamp(fMaxPosition, fMin, fMax);
  Layout();
  update();
  emit minChanged(v);
  Notify();
}

void RangeSlider::SetMax(int v) {
  if (v <= fMin) throw RangeSliderError("Max <= Min");
  if (v == fMax) return;
  emit beforeChange();
  fMax = v;
  fMinPosition = std::clamp(fMinPosition, fMin, fMax);
  fMaxPosition = std::clamp(fMaxPosition, fMin, fMax);
  Layout();
  update();
  emit maxChanged(v);
  Notify();
}

void RangeSlider::SetFrequency(int v) {
  // Negative values are ignored; 0 hands tick spacing back to TickStep's automatic choice.
  if (v < 0 || v == fFrequency) return;
  fFrequency = v;
  Rebuild();
}

void RangeSlider::SetOrientation(Orientation o) {
  if (o == fOrientation) return;
  fOrientation = o;
  // Swaps width and height so the widget turns with its ruler.
  resize(height(), width());
  Rebuild();
}

void RangeSlider::SetTickStyle(TickStyle s) {
  if (s == fTickStyle) return;
  fTickStyle = s;
  Rebuild();
}

void RangeSlider::SetThumbStyle(ThumbStyle s) {
  if (s == fThumbStyle) return;
  fThumbStyle = s;
  Rebuild();
}

int RangeSlider::Along(const QPoint& p) const {
  return fOrientation == Orientation::Horizontal ? p.x() - fRulerRect.left() : p.y() - fRulerRect.top();
}

void RangeSlider::MoveBoth(int delta) {
  const int lo = fMinPosition + delta, hi = fMaxPosition + delta;
  // Moves only if both thumbs stay in range, so the selection keeps its width; a move past either
  // end does nothing. With min 10, max 12 and delta 5, max goes to 17 before min goes to 15.
  if (delta == 0 || lo < fMin || hi > fMax) return;
  // The leading thumb first, so that neither pushes the other.
  if (delta > 0) {
    SetMaxPosition(hi);
    SetMinPosition(lo);
  } else {
    SetMinPosition(lo);
    SetMaxPosition(hi);
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus();
  const QPoint at = event->position().toPoint();
  // The min thumb is tested first, so it wins where the two overlap; a press on neither thumb is
  // ignored rather than moving one.
  if (MinThumbRect().contains(at)) fDragMin = true;
  else if (MaxThumbRect().contains(at)) fDragMin = false;
  else return;
  // The gap between the thumb's value pixel and the press point, added back on each move so the
  // thumb keeps its grip instead of jumping to the cursor.
  fDragOffset = ValueToPix(fDragMin ? fMinPosition : fMaxPosition) - Along(at);
  fDragging = true;
  fGenerateChangeEvent = false;
  fOldMinPos = fMinPosition;
  fOldMaxPos = fMaxPosition;
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!fDragging) return;
  const int v = PixToValue(Along(event->position().toPoint()) + fDragOffset);
  // Shift moves both thumbs by the dragged thumb's change of value.
  if (event->modifiers() & Qt::ShiftModifier) MoveBoth(v - (fDragMin ? fMinPosition : fMaxPosition));
  else if (fDragMin) SetMinPosition(v);
  else SetMaxPosition(v);
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!fDragging || event->button() != Qt::LeftButton) return;
  fDragging = false;
  // Change events come back even after a click that moved nothing, so that
  // later key presses are heard.
  fGenerateChangeEvent = true;
  if (fMinPosition != fOldMinPos || fMaxPosition != fOldMaxPos) emit changed();
}

void RangeSlider::keyPressEvent(QKeyEvent* event) {
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: step = -1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: step = 1; break;
    default: QWidget::keyPressEvent(event); return;
  }
  // On a vertical slider values grow downward, so Up lowers the value to move the thumb toward the
  // top.
  if (fOrientation == Orientation::Vertical) step = -step;
  // Shift moves the pair, Ctrl moves the max thumb, and no modifier moves the min thumb.
  if (event->modifiers() & Qt::ShiftModifier) MoveBoth(step);
  else if (event->modifiers() & Qt::ControlModifier) SetMaxPosition(fMaxPosition + step);
  else SetMinPosition(fMinPosition + step);
  event->accept();
}

}  // namespace vortalis
