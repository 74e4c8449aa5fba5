#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/data/data.h"
#include "core/fcs/fcs_reader.h"
#include "core/plots/projection.h"
#include "plot_test_data.h"

namespace vortalis {
namespace {

using testing::MakeData;

TEST(Projection, UpdateProjection) {
  auto d = MakeData({{1, 2, 3}}, true);
  const double h = 1 / std::sqrt(2.0);
  struct Case {
    const char* what;
    int items;
    std::vector<int> x, y;
    std::vector<double> xv, yv;
    bool pcaX, pcaY;
  };
  const std::vector<Case> cases = {
      {"one parameter each", 5, {0}, {1}, {1, 0, 0}, {0, 1, 0}, false, false},
      {"a sum, scaled to unit length", 5, {0, 2}, {}, {h, 0, h}, {0, 0, 0}, false, false},
      {"a component spread onto its channels", 5, {3}, {1}, {0.6, 0, 0.8}, {0, 1, 0}, true, false},
      {"second component on y", 5, {0}, {4}, {1, 0, 0}, {0.8, 0, -0.6}, false, true},
      {"lists without the component items", 3, {3}, {1}, {0, 0, 0}, {0, 1, 0}, false, false},
      {"items beyond the lists", 5, {7, -1}, {}, {0, 0, 0}, {0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    const TProjection p = UpdateProjection(*d, c.items, c.x, c.y);
    ASSERT_EQ(p.xvector.size(), 3u) << c.what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p.xvector[i], c.xv[i], 1e-15) << c.what;
      EXPECT_NEAR(p.yvector[i], c.yv[i], 1e-15) << c.what;
    }
    EXPECT_EQ(p.PCAModeX, c.pcaX) << c.what;
    EXPECT_EQ(p.PCAModeY, c.pcaY) << c.what;
  }
}

TEST(Projection, ProjectEvents) {
  auto d = MakeData({{3, 7, 4}, {100, 0.5, 1}}, true);
  std::vector<double> xs(2), ys(2);

  // Plain columns; x through "lin->log", y through "log->lin".
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {true, false}, {false, true}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], std::log10(3.0));
  EXPECT_DOUBLE_EQ(xs[1], 2);
  EXPECT_DOUBLE_EQ(ys[0], 1e7);
  EXPECT_DOUBLE_EQ(ys[1], std::sqrt(10.0));

  // A sum of channels.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0, 1}, std::vector{2}), {}, {}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], 10 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(ys[1], 1);

  // A principal component on x (the event through the filter), a channel on y.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{3}, std::vector{1}), {}, {}, xs, ys);
  EXPECT_DOUBLE_EQ(xs[0], 0.6 * 3 + 0.8 * 4);
  EXPECT_DOUBLE_EQ(xs[1], 0.6 * 100 + 0.8 * 1);
  EXPECT_DOUBLE_EQ(ys[0], 7);

  // Nothing on y (histogram view): zeros.
  ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{2}, std::vector<int>{}), {}, {}, xs, ys);
  EXPECT_EQ(xs, (std::vector<double>{4, 1}));
  EXPECT_EQ(ys, (std::vector<double>{0, 0}));

  // The x coordinate alone gives the same x, plain and through the filter.
  for (const auto& xChecked : {std::vector{0}, std::vector{0, 1}, std::vector{3}}) {
    const auto projection = UpdateProjection(*d, 5, xChecked, std::vector<int>{});
    std::vector<double> xOnly(2);
    ProjectEvents(*d, projection, {true, false}, {}, xs, ys);
    ProjectEventsX(*d, projection, {true, false}, xOnly);
    EXPECT_EQ(xOnly, xs);
    // Without a copy where it can: the same values with and without lin->log.
    for (const TAxisFlags flags : {TAxisFlags{true, false}, TAxisFlags{}}) {
      std::vector<double> scratch;
      ProjectEvents(*d, projection, flags, {}, xs, ys);
      const auto shown = EventsX(*d, projection, flags, scratch);
      EXPECT_EQ(std::vector<double>(shown.begin(), shown.end()), xs);
      // Only a single stored channel shown as it stands is read in place.
      const bool inPlace = xChecked.size() == 1 && xChecked[0] == 0 && !flags.linlog;
      EXPECT_EQ(shown.data() == d->Column(0).Contiguous(), inPlace);
    }
  }

  std::vector<double> tooShort(1);
  EXPECT_THROW(ProjectEventsX(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {}, tooShort),
               std::invalid_argument);
  EXPECT_THROW(ProjectEvents(*d, UpdateProjection(*d, 5, std::vector{0}, std::vector{1}), {}, {}, tooShort, ys),
               std::invalid_argument);
}

}  // namespace
}  // namespace vortalis

namespace vortalis {
namespace {

// A logicle or arcsinh axis shows data values: a log-amplified channel's
// hyperlog display is taken back first, and the scale is fitted to the data
// values; "lin->log" still converts the values as shown.
TEST(Projection, DisplayScalesWorkOnDataValues) {
  auto d = TData::Create("log", 3, 1);
  d->Desc(0).pname = "SSC-A";
  d->dataset = std::make_shared<TDataSet>();
  d->dataset->Scales.resize(1);
  d->dataset->Scales[0].scaletype = TScaleType::stHyperlog;
  d->dataset->Scales[0].Width = 2;
  const TScale& shown = d->dataset->Scales[0];
  const std::vector<double> linear = {-50, 300, 120000};
  for (int e = 0; e < 3; ++e) d->Set(e, 0, shown.Transform(static_cast<float>(linear[e])));
  const TProjection x = UpdateProjection(*d, 1, std::vector{0}, std::vector<int>{});
  const TAxisScale logicle = FitProjectedScale(*d, x, false, TAxisScaleKind::logicle);
  EXPECT_NEAR(logicle.Params().T, 120000, 1);  // the largest data value, not its display
  std::vector<double> xs(3);
  ProjectEventsX(*d, x, {false, false, logicle}, xs);
  for (int e = 0; e < 3; ++e) EXPECT_NEAR(xs[e], logicle.Apply(linear[e]), 1e-5) << e;
  ProjectEventsX(*d, x, {true, false}, xs);
  EXPECT_NEAR(xs[1], std::log10(static_cast<double>(shown.Transform(300.0f))), 1e-12);
}

}  // namespace
}  // namespace vortalis
