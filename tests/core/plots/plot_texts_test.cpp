#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/plots/plot_texts.h"

namespace vortalis {
namespace {

TEST(PlotTexts, Texts) {
  struct Annotation {
    std::string name;
    int events, parent;
    double mx, my;
    std::string text;
  };
  const std::vector<Annotation> annotations = {
      {"Gate_1", 25, 100, 1.25, -5.67, "Gate_1\rEvents : 25 ( 25.0% )\rX = 1.2, Y = -5.7"},
      {"G", 5, 1000, 0, 1234.56, "G\rEvents : 5 (  0.5% )\rX = 0.0, Y = 1234.6"},
      {"All", 7, 7, 2, 3, "All\rEvents : 7 ( 100.0% )\rX = 2.0, Y = 3.0"},
      {"Empty", 0, 100, 0, 0, "Empty\rEvents : 0"},
      {"Orphan", 3, 0, 0, 0, "Orphan\rEvents : 3"},
  };
  for (const Annotation& a : annotations) EXPECT_EQ(GateAnnotationText(a.name, a.events, a.parent, a.mx, a.my), a.text);

  const std::vector<double> xs = {1, 2, 3, 4}, ys = {10, 20, 30, 40};
  EXPECT_EQ(MeanAt(xs, ys, std::vector<std::int32_t>{1, 3, 9, -1}), (TDoublePoint{3, 30}));
  EXPECT_EQ(MeanAt(xs, ys, std::vector<std::int32_t>{}), (TDoublePoint{0, 0}));

  EXPECT_EQ(HistogramTitle(0.12345), "CV=12.3");
  EXPECT_EQ(HistogramTitle(0.5), "CV=50.0");
  struct Retitle {
    std::string title;
    double cv;
    std::string result;
  };
  const std::vector<Retitle> retitles = {
      {"CV=12.3", 0.0456, "CV=4.6"},
      {"FL1 CV=12.3", 0.2, "FL1 CV=20.0"},
      {"FL1", 0.2, "20.0"},
  };
  for (const Retitle& r : retitles) EXPECT_EQ(RetitleWithCV(r.title, r.cv), r.result);
}

}  // namespace
}  // namespace vortalis
