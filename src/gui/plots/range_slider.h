#pragma once
// A ruler with two thumbs selecting an integer range [MinPosition,
// MaxPosition] inside [Min, Max]; Min <= MinPosition <= MaxPosition <= Max
// always holds. The mouse drags a thumb (with Shift both, keeping their
// distance); the arrow keys move the min thumb, with Ctrl the max thumb, with
// Shift both. The widget paints everything itself: ruler, ticks and thumbs in
// four shapes, for either orientation and either side of the ticks.
#include <QImage>
#include <QPolygon>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace vortalis {

class RangeSliderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RangeSlider : public QWidget {
  Q_OBJECT
 public:
  enum class Orientation { Horizontal, Vertical };
  enum class TickStyle { BottomRight, TopLeft };
  enum class ThumbStyle { Standard, Triangle, Corner, Arrow };

  explicit RangeSlider(QWidget* parent = nullptr);

  int Min() const { return fMin; }
  int Max() const { return fMax; }
  int MinPosition() const { return fMinPosition; }
  int MaxPosition() const { return fMaxPosition; }
  int Frequency() const { return fFrequency; }
  Orientation GetOrientation() const { return fOrientation; }
  TickStyle GetTickStyle() const { return fTickStyle; }
  ThumbStyle GetThumbStyle() const { return fThumbStyle; }

  // Throw RangeSliderError "Min >= Max" / "Max <= Min" (the range stays).
  void SetMin(int v);
  void SetMax(int v);
  // Clamped into [Min, Max]; the other thumb is pushed along when passed.
  void SetMinPosition(int v);
  void SetMaxPosition(int v);
  // The tick step; 0 picks one (1, 2, 5, 10, 20, ...) that spaces ticks at
  // least 5 pixels apart; negative values are ignored.
  void SetFrequency(int v);
  // Exchanges the widget's width and height.
  void SetOrientation(Orientation o);
  void SetTickStyle(TickStyle s);
  void SetThumbStyle(ThumbStyle s);

  // When set, supplies the ruler length (at least 30) and the widget sizes
  // itself around it; otherwise the ruler follows the widget's size.
  std::function<void(int& length)> OnGetRulerLength;

  QRect RulerRect() const { return fRulerRect; }
  int RulerLength() const { return fRulerLength; }
  int ValueToPix(int v) const;
  int PixToValue(int p) const;
  // The automatic or given tick step for the current ruler.
  int TickStep() const;
  // Where each thumb is drawn (widget coordinates).
  QRect MinThumbRect() const;
  QRect MaxThumbRect() const;

  QSize sizeHint() const override { return {200, 32}; }

 signals:
  void beforeChange();
  void changed();
  void minChanged(int value);
  void maxChanged(int value);
  void minPosChanged(int value);
  void maxPosChanged(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Thumb {
    QImage image;
    QPoint origin;  // the point that sits on the ruler position
  };
  void BuildThumbs();
  Thumb MakeThumb(bool mirrored, int quarterTurns) const;
  void Layout();
  void Rebuild();
  QRect ThumbRect(const Thumb& t, int pixel) const;
  // Position along the ruler's axis of a widget point.
  int Along(const QPoint& p) const;
  // Both positions by `delta` when both stay inside [Min, Max].
  void MoveBoth(int delta);
  void Notify();

  int fMin = 0, fMax = 10, fMinPosition = 0, fMaxPosition = 10, fFrequency = 0;
  Orientation fOrientation = Orientation::Horizontal;
  TickStyle fTickStyle = TickStyle::BottomRight;
  ThumbStyle fThumbStyle = ThumbStyle::Standard;
  static constexpr int kRulerWidth = 11;
  static constexpr int kScaleFactor = 3;
  int fRulerLength = 0;
  QRect fRulerRect;
  double fPixelsPerStep = 0;
  Thumb fMinThumb, fMaxThumb;

  bool fDragging = false;
  int fDragOffset = 0;
  bool fDragMin = true;
  int fOldMinPos = 0, fOldMaxPos = 0;
  bool fGenerateChangeEvent = true;
};

}  // namespace vortalis
