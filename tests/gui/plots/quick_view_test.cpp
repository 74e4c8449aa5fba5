#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QTest>

#include "gui/base/quick_view.h"

namespace vortalis {
namespace {

TEST(Quickview, CurvesAccumulateUntilClearedOrHidden) {
  QuickView view;
  const std::vector<double> a{1, 2, 3}, b{5, 4};
  view.Showme(a, 0x0000FF, 7);
  EXPECT_EQ(view.windowTitle(), "Event #  7");
  view.Showme(std::vector<double>{0, 1, 2, 3, 4}, b, 0, 9);
  EXPECT_EQ(view.windowTitle(), "Event #  9");
  ASSERT_EQ(view.CurveCount(), 2);
  EXPECT_EQ(view.Chart->graph(1)->dataCount(), 2);  // X longer than Y: as many points as Y
  EXPECT_EQ(view.Chart->graph(0)->pen().color(), QColor(255, 0, 0));
  view.Showme(a, b, QString("Spectrum"), 0);
  EXPECT_EQ(view.windowTitle(), "Spectrum");
  view.show();
  view.hide();
  EXPECT_EQ(view.CurveCount(), 0);
}

TEST(Quickview, ShowInQuickviewReusesALiveWindowOnly) {
  QWidget owner;
  const std::vector<double> values{1, 2};
  QuickView* first = ShowInQuickview(values, 0, 1, nullptr, &owner);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  QuickView* again = ShowInQuickview(values, 0, 2, first, &owner);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->CurveCount(), 1);  // cleared, then the new curve
  EXPECT_EQ(again->windowTitle(), "Event #  2");
  QPointer<QuickView> gone(first);
  delete first;
  QuickView* fresh = ShowInQuickview(values, 0, 3, gone.data(), &owner);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->parentWidget(), &owner);
}

}  // namespace
}  // namespace vortalis
