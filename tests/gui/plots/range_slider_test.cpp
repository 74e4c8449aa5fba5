// The range slider driven by mouse and keys as a user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <random>

#include "gui/plots/range_slider.h"

namespace vortalis {
namespace {

void Mouse(RangeSlider& s, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(at), QPointF(s.mapToGlobal(at)), button, buttons, mods);
  QApplication::sendEvent(&s, &e);
}

// Drags the thumb whose rectangle is `thumb` by `dx` pixels along the ruler.
void Drag(RangeSlider& s, const QRect& thumb, int dx, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QPoint from = thumb.center();
  Mouse(s, QEvent::MouseButtonPress, from);
  Mouse(s, QEvent::MouseMove, from + QPoint(dx, 0), mods);
  Mouse(s, QEvent::MouseButtonRelease, from + QPoint(dx, 0));
}

void ExpectInvariant(const RangeSlider& s) {
  ASSERT_LE(s.Min(), s.MinPosition());
  ASSERT_LE(s.MinPosition(), s.MaxPosition());
  ASSERT_LE(s.MaxPosition(), s.Max());
}

TEST(RangeSlider, RulerFollowsTheWidthAndTicksAreAtLeastFivePixelsApart) {
  RangeSlider s;
  s.show();  // a hidden widget hears of its new size only when shown
  EXPECT_EQ(s.size(), QSize(200, 32));
  EXPECT_EQ(s.Min(), 0);
  EXPECT_EQ(s.Max(), 10);
  EXPECT_EQ(s.MinPosition(), 0);
  EXPECT_EQ(s.MaxPosition(), 10);
  // Standard thumbs span 3 x 7 steps, scaled by 3: 9 + 1 pixels wide.
  const int thumb = s.MinThumbRect().width();
  EXPECT_EQ(thumb, 10);
  EXPECT_EQ(s.RulerLength(), 200 - 2 * thumb - 6);
  EXPECT_EQ(s.RulerRect().left(), thumb + 3);
  EXPECT_EQ(s.TickStep(), 1);  // 178 pixels for 10 steps
  s.SetMax(1000);
  EXPECT_EQ(s.TickStep(), 50);  // 20 would be 3.6 pixels apart
  s.resize(400, 32);
  EXPECT_EQ(s.RulerLength(), 400 - 2 * thumb - 6);
  EXPECT_EQ(s.TickStep(), 20);
  s.SetFrequency(7);
  EXPECT_EQ(s.TickStep(), 7);
  // The ruler length from the hook sizes the widget.
  s.OnGetRulerLength = [](int& length) { length = 10; };
  s.resize(300, 32);
  EXPECT_EQ(s.RulerLength(), 30);
  EXPECT_EQ(s.width(), 2 * thumb + 30 + 6);
  s.SetOrientation(RangeSlider::Orientation::Vertical);
  EXPECT_EQ(s.height(), 2 * thumb + 30 + 6);
  EXPECT_EQ(s.RulerRect().height(), 30);
}

TEST(RangeSlider, BadRangesAreRefusedAndTheOldRangeStays) {
  RangeSlider s;
  try {
    s.SetMin(10);
    ADD_FAILURE();
  } catch (const RangeSliderError& e) {
    EXPECT_STREQ(e.what(), "Min >= Max");
  }
  try {
    s.SetMax(-1);
    ADD_FAILURE();
  } catch (const RangeSliderError& e) {
    EXPECT_STREQ(e.what(), "Max <= Min");
  }
  EXPECT_EQ(s.Min(), 0);
  EXPECT_EQ(s.Max(), 10);
  s.SetMaxPosition(4);
  s.SetMin(6);  // positions are clamped into the new range
  EXPECT_EQ(s.MinPosition(), 6);
  EXPECT_EQ(s.MaxPosition(), 6);
}

TEST(RangeSlider, DragsPushShiftDragsKeepTheirDistanceAndAClickChangesNothing) {
  RangeSlider s;
  s.SetMax(100);
  s.SetMinPosition(20);
  s.SetMaxPosition(40);
  QSignalSpy changed(&s, &RangeSlider::changed);
  QSignalSpy minMoved(&s, &RangeSlider::minPosChanged);

  // A click without moving.
  Mouse(s, QEvent::MouseButtonPress, s.MinThumbRect().center());
  Mouse(s, QEvent::MouseButtonRelease, s.MinThumbRect().center());
  EXPECT_EQ(changed.count(), 0);
  // Keys are heard afterwards.
  QTest::keyClick(&s, Qt::Key_Right);
  EXPECT_EQ(s.MinPosition(), 21);
  EXPECT_EQ(changed.count(), 1);

  // The min thumb dragged past the max thumb pushes it; one change at release.
  changed.clear();
  const double pps = s.RulerLength() / 100.0;
  Drag(s, s.MinThumbRect(), static_cast<int>(40 * pps));
  EXPECT_GT(s.MinPosition(), 40);
  EXPECT_EQ(s.MaxPosition(), s.MinPosition());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_GT(minMoved.count(), 0);

  // Shift-drag: both move by the same amount, or neither when one would leave.
  s.SetMinPosition(20);
  s.SetMaxPosition(40);
  Drag(s, s.MaxThumbRect(), static_cast<int>(10 * pps), Qt::ShiftModifier);
  EXPECT_EQ(s.MaxPosition() - s.MinPosition(), 20);
  EXPECT_GT(s.MinPosition(), 20);
  const int lo = s.MinPosition(), hi = s.MaxPosition();
  Drag(s, s.MaxThumbRect(), static_cast<int>(80 * pps), Qt::ShiftModifier);
  EXPECT_EQ(s.MinPosition(), lo);
  EXPECT_EQ(s.MaxPosition(), hi);

  // Ctrl moves the max thumb, Shift both; a vertical slider turns the keys round.
  QTest::keyClick(&s, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(s.MaxPosition(), hi - 1);
  QTest::keyClick(&s, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(s.MinPosition(), lo + 1);
  EXPECT_EQ(s.MaxPosition(), hi);
  s.SetOrientation(RangeSlider::Orientation::Vertical);
  QTest::keyClick(&s, Qt::Key_Down);
  EXPECT_EQ(s.MinPosition(), lo + 2);
}

TEST(RangeSlider, TheRangeStaysOrderedUnderEveryDragAndKey) {
  std::mt19937 rng(5);
  for (const auto orientation : {RangeSlider::Orientation::Horizontal, RangeSlider::Orientation::Vertical}) {
    RangeSlider s;
    s.SetOrientation(orientation);
    s.SetMax(37);
    const bool horizontal = orientation == RangeSlider::Orientation::Horizontal;
    const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
    const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    for (int step = 0; step < 600; ++step) {
      const auto mod = mods[rng() % 3];
      if (rng() % 2) {
        QTest::keyClick(&s, static_cast<Qt::Key>(keys[rng() % 4]), mod);
      } else {
        const QRect thumb = rng() % 2 ? s.MinThumbRect() : s.MaxThumbRect();
        const int d = static_cast<int>(rng() % 400) - 200;
        const QPoint from = thumb.center();
        const QPoint to = from + (horizontal ? QPoint(d, 0) : QPoint(0, d));
        Mouse(s, QEvent::MouseButtonPress, from);
        Mouse(s, QEvent::MouseMove, (from + to) / 2, mod);
        ExpectInvariant(s);
        Mouse(s, QEvent::MouseMove, to, mod);
        Mouse(s, QEvent::MouseButtonRelease, to);
      }
      ExpectInvariant(s);
    }
  }
}

}  // namespace
}  // namespace vortalis
