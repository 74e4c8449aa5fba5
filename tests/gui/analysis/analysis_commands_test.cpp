// Compensation, scales and Gating-ML from the menus, with scripted dialogs.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QAction>
#include <cmath>
#include <QComboBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "core/analysis/gatingml.h"
#include "core/data/axis_conversion.h"
#include "core/data/data.h"
#include "core/data/gating.h"
#include "core/fcs/fcs_builder.h"
#include "gui/analysis/average_window.h"
#include "gui/analysis/distribution_window.h"
#include "gui/base/dialogs.h"
#include "gui/io/file_commands.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "support/data_tables.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

class AnalysisCommandsTest : public testing::MainWindowTest {
 protected:
  void Run(const char* caption) {
    QAction* entry = main->Entry(caption);
    ASSERT_TRUE(entry) << caption;
    ASSERT_TRUE(entry->isEnabled()) << caption;
    entry->trigger();
  }
  // FL1 and FL2 of three events, FL2 seeing 20 % of FL1, with that
  // spillover in the file.
  std::shared_ptr<TData> LoadSpilled() {
    auto b = testing::FcsBuild::ListMode("I", "1,2", 3, {"FL1", "FL2", "Time"}, 16, 1024);
    b.Key("$SPILLOVER", "2,FL1,FL2,1,0.2,0,1");
    for (const int v : {100, 20, 1, 200, 90, 2, 50, 10, 3}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
    const std::string path = dir.File("spill.fcs");
    testing::WriteFile(path, b.Build());
    return OpenDataFile(*main, QString::fromStdString(path));
  }
  std::shared_ptr<TData> Last() { return Box().GetItem(Box().GetCount() - 1); }
  // A real 13-colour sample ("Comp" of flowio/100715.fcs) and its CD4 and
  // CD8 channels, in a large main window.
  void CompensateRealSample(const std::filesystem::path& fixtures) {
    main->resize(1400, 900);
    main->show();
    const auto data = OpenDataFile(*main, QString::fromStdString((fixtures / "flowio" / "100715.fcs").string()));
    ASSERT_TRUE(data);
    Box().SelectData(data);
    Run("Compensate");
    comp = Last();
    ASSERT_EQ(comp->GetParent(), data);
    cd4 = comp->ParIndexByName("V655-A / CD4");
    cd8 = comp->ParIndexByName("V800-A / CD8");
    ASSERT_GE(cd4, 0);
    ASSERT_GE(cd8, 0);
  }
  std::shared_ptr<TData> comp;
  int cd4 = -1, cd8 = -1;

  testing::TempDir dir;
};

TEST_F(AnalysisCommandsTest, EveryCommandIsGuarded) {
  testing::MessageCapture messages;
  const char* captions[] = {"Compensate", "Logicle", "Arcsinh", "Import Gating-ML", "Export Gating-ML"};
  for (const char* c : captions) Run(c);
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>(std::size(captions), "Please select at least one data file!"));
}

TEST_F(AnalysisCommandsTest, CompensateWithTheFilesMatrixThenLogicleAndArcsinh) {
  const auto data = LoadSpilled();
  ASSERT_TRUE(data);
  Box().SelectData(data);
  Run("Compensate");
  const auto comp = Last();
  ASSERT_EQ(comp->GetParent(), data);
  EXPECT_EQ(comp->GetShortName().rfind("Comp", 0), 0u);
  EXPECT_EQ(comp->ParNames(), data->ParNames());
  const double expected[3][3] = {{100, 0, 1}, {200, 50, 2}, {50, 0, 3}};
  for (int e = 0; e < 3; ++e)
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(comp->At(e, p), expected[e][p], 1e-9) << e << "," << p;

  DialogAnswers answers;
  answers.files.push_back({"1000, 1, 4, 0"});
  Box().SelectData(comp);
  Run("Logicle");
  const auto logicle = Last();
  ASSERT_EQ(logicle->GetParent(), comp);
  EXPECT_NEAR(logicle->At(0, 1), 0.25, 1e-12);  // compensated 0
  EXPECT_NEAR(logicle->At(1, 1), TLogicle({1000, 1, 4, 0}).Scale(50), 1e-12);
  EXPECT_EQ(logicle->At(2, 2), 3);  // time keeps its values

  answers.files.push_back({"5"});
  Box().SelectData(comp);
  Run("Arcsinh");
  EXPECT_NEAR(Last()->At(1, 0), std::asinh(200.0 / 5), 1e-12);
}

TEST_F(AnalysisCommandsTest, NormalizedAverageAveragesTheCompensatedValues) {
  const auto data = LoadSpilled();
  ASSERT_TRUE(data);
  // The mean and the deviation of FL1, FL2 and Time as each window draws them.
  const auto drawn = [&](const char* caption) {
    Box().SelectData(data);
    Run(caption);
    const auto windows = main->MdiArea()->subWindowList();
    auto* w = windows.empty() ? nullptr : qobject_cast<AverageWindow*>(windows.back()->widget());
    std::vector<double> values;
    std::string title;
    if (!w) return std::pair{values, title};
    for (auto it = w->Chart->graph(0)->data()->constBegin(); it != w->Chart->graph(0)->data()->constEnd(); ++it)
      values.push_back(it->value);
    auto* bars = qobject_cast<QCPErrorBars*>(w->Chart->plottable(1));
    for (int k = 0; bars && k < bars->dataCount(); ++k) values.push_back(bars->data()->at(k).errorPlus);
    if (auto* t = qobject_cast<QCPTextElement*>(w->Chart->plotLayout()->element(0, 0))) title = t->text().toStdString();
    return std::pair{values, title};
  };
  // FL2 sees 20 % of FL1: raw FL2 20, 90, 10; compensated 0, 50, 0.
  const auto [plain, plainTitle] = drawn("Average");
  const auto [normalized, normalizedTitle] = drawn("Normalized Average");
  const auto sd = [](std::vector<double> v) {
    double m = 0, q = 0;
    for (double x : v) m += x / v.size();
    for (double x : v) q += (x - m) * (x - m);
    return std::sqrt(q / (v.size() - 1));
  };
  ASSERT_EQ(plain.size(), 6u);
  ASSERT_EQ(normalized.size(), 6u);
  EXPECT_NEAR(plain[1], 40, 1e-9);
  EXPECT_NEAR(plain[4], sd({20, 90, 10}), 1e-9);
  EXPECT_NEAR(normalized[0], 350.0 / 3, 1e-9);  // FL1 has nothing to take away
  EXPECT_NEAR(normalized[1], 50.0 / 3, 1e-9);
  EXPECT_NEAR(normalized[4], sd({0, 50, 0}), 1e-9);
  EXPECT_NEAR(normalized[2], 2, 1e-9);  // Time is no detector of the matrix
  EXPECT_EQ(plainTitle.find("compensated"), std::string::npos) << plainTitle;
  EXPECT_NE(normalizedTitle.find("\ncompensated"), std::string::npos) << normalizedTitle;

  // A channel on a log scale is averaged in its linear values, as the
  // others: FL1 of 4 decades, raw 256 and 768 of 1024, is 10 and 1000.
  {
    auto b = testing::FcsBuild::ListMode("I", "1,2", 2, {"FSC", "FL1"}, 16, 1024);
    b.Key("$P2E", "4,1");
    for (const int v : {100, 256, 200, 768}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
    const std::string path = dir.File("log.fcs");
    testing::WriteFile(path, b.Build());
    const auto logData = OpenDataFile(*main, QString::fromStdString(path));
    ASSERT_TRUE(logData);
    ASSERT_NEAR(logData->At(0, 1), 1.30211, 1e-4);  // FL1 shown on the hyperlog scale
    Box().SelectData(logData);
    Run("Average");
    const auto windows = main->MdiArea()->subWindowList();
    auto* w = qobject_cast<AverageWindow*>(windows.back()->widget());
    ASSERT_TRUE(w);
    QCPGraph* line = w->Chart->graph(0);
    ASSERT_EQ(line->dataCount(), 2);
    EXPECT_NEAR(line->data()->at(0)->value, 150, 1e-9);
    EXPECT_NEAR(line->data()->at(1)->value, 505, 1e-6);

    // So does the distribution of every value: 10 to 1000, not 1.3 to 200.
    Box().SelectData(logData);
    Run("Distribution");
    auto* distr = qobject_cast<DistributionWindow*>(main->MdiArea()->subWindowList().back()->widget());
    ASSERT_TRUE(distr);
    auto* bars = qobject_cast<QCPBars*>(distr->Chart->plottable(0));
    ASSERT_TRUE(bars);
    EXPECT_NEAR(bars->data()->constBegin()->key, 10, 1);
    EXPECT_NEAR((bars->data()->constEnd() - 1)->key, 1000, 1);
  }

  // Without a matrix the window says that nothing was compensated.
  auto table = testing::MakeTable("t", {"A", "B"}, {{10, 5}, {20, 14}});
  Box().Add(table);
  Box().SelectData(table);
  Run("Normalized Average");
  const auto windows = main->MdiArea()->subWindowList();
  auto* w = qobject_cast<AverageWindow*>(windows.back()->widget());
  ASSERT_TRUE(w);
  auto* t = qobject_cast<QCPTextElement*>(w->Chart->plotLayout()->element(0, 0));
  ASSERT_TRUE(t);
  EXPECT_NE(t->text().toStdString().find("not compensated: t has no spillover matrix"), std::string::npos)
      << t->text().toStdString();
}

TEST_F(AnalysisCommandsTest, CompensateAsksForAMatrixWhenTheFileHasNone) {
  auto data = testing::MakeTable("t", {"A", "B"}, {{10, 5}, {20, 14}});
  Box().Add(data);
  Box().SelectData(data);
  const std::string csv = dir.File("m.csv");
  testing::WriteFile(csv, "A,B\n1,0.5\n0,1\n");
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(csv)});
  Run("Compensate");
  EXPECT_EQ(answers.lastCaption, "Compensate");
  EXPECT_NEAR(Last()->At(1, 1), 4, 1e-12);

  testing::WriteFile(csv, "A,C\n1,0.5\n0,1\n");
  answers.files.push_back({QString::fromStdString(csv)});
  testing::MessageCapture messages;
  const int before = Box().GetCount();
  Run("Compensate");
  EXPECT_EQ(Box().GetCount(), before);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_NE(messages.Messages()[0].find("detectors the data lack: \"C\""), std::string::npos);
}

TEST_F(AnalysisCommandsTest, ExportThenImportGivesTheSameEvents) {
  auto data = testing::MakeTable("t", {"A", "B"}, {{1, 1}, {5, 5}, {9, 2}, {3, 8}, {6, 6}});
  Box().Add(data);
  TGate g({1, 0}, {0, 1}, {2, 8, 8, 2, 2}, {0, 0, 7, 7, 0}, nullptr);
  g.name = "Box";
  auto boxed = Gated(data, g, DataList());
  Box().Add(boxed);
  Box().SelectData(data);
  const std::string xml = dir.File("gates.xml");
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(xml)});
  Run("Export Gating-ML");
  const TGatingML doc = ReadGatingML(xml);
  ASSERT_EQ(doc.gates.size(), 1u);
  EXPECT_EQ(doc.gates[0].id, "Box");

  auto other = testing::MakeTable("u", {"A", "B"}, {{1, 1}, {5, 5}, {9, 2}, {3, 8}, {6, 6}});
  Box().Add(other);
  Box().SelectData(other);
  answers.files.push_back({QString::fromStdString(xml)});
  Run("Import Gating-ML");
  const auto imported = Last();
  ASSERT_EQ(imported->GetParent(), other);
  EXPECT_EQ(imported->GetShortName(), "Box");
  EXPECT_EQ(imported->link(), boxed->link());
}

// A real 13-colour sample: compensated with its own matrix, then on the
// logicle scale, CD4 against CD8 in a plot window.
TEST_F(AnalysisCommandsTest, LogicleOfACompensatedRealSampleInAPlot) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  ASSERT_NO_FATAL_FAILURE(CompensateRealSample(fixtures));
  DialogAnswers answers;
  answers.files.push_back({"262144, 0.5, 4.5, 0"});
  Box().SelectData(comp);
  Run("Logicle");
  const auto logicle = Last();
  ASSERT_EQ(logicle->GetParent(), comp);
  // Every value on the scale; compensation moved some events below zero,
  // which the logicle shows below 0.5 / 4.5.
  int below = 0;
  for (int e = 0; e < logicle->Getevents(); ++e) {
    EXPECT_LT(logicle->At(e, cd8), 1.2);
    below += logicle->At(e, cd8) < 0.5 / 4.5;
  }
  EXPECT_GT(below, 0);

  auto* plot = PlotWindow::Open(main->MdiArea(), logicle);
  ASSERT_NE(plot, nullptr);
  main->MdiArea()->subWindowList().back()->showMaximized();
  plot->Control->xlist->item(cd4)->setCheckState(Qt::Checked);
  plot->Control->ylist->item(cd8)->setCheckState(Qt::Checked);
  QCoreApplication::processEvents();
  ASSERT_TRUE(plot->ScatterView());
  EXPECT_GT(plot->Raster().Points().Count(), 1000u);
  testing::Snapshot(main.get(), "logicle-compensated");
}

// The same compensated sample with logicle axes chosen in the plot window:
// the events stand at their logicle values, the ticks name intensities.
TEST_F(AnalysisCommandsTest, LogicleAxesOfACompensatedRealSample) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  ASSERT_NO_FATAL_FAILURE(CompensateRealSample(fixtures));
  auto* plot = PlotWindow::Open(main->MdiArea(), comp);
  ASSERT_NE(plot, nullptr);
  main->MdiArea()->subWindowList().back()->showMaximized();
  plot->SetXY(cd4, cd8);
  plot->Control->xscale->setCurrentText("Logicle");
  plot->Control->yscale->setCurrentText("Logicle");
  QCoreApplication::processEvents();
  ASSERT_TRUE(plot->ScatterView());
  std::vector<double> x(static_cast<std::size_t>(comp->Getevents())), y(x.size());
  for (int e = 0; e < comp->Getevents(); ++e) {
    x[static_cast<std::size_t>(e)] = comp->At(e, cd4);
    y[static_cast<std::size_t>(e)] = comp->At(e, cd8);
  }
  const TAxisScale lx = FitAxisScale(TAxisScaleKind::logicle, x), ly = FitAxisScale(TAxisScaleKind::logicle, y);
  // Compensation left negative values, which widen the linear part.
  EXPECT_GT(ly.Params().W, 0.5);
  ASSERT_EQ(plot->Xs().size(), x.size());
  for (std::size_t e = 0; e < x.size(); e += 997) {
    EXPECT_DOUBLE_EQ(plot->Xs()[e], lx.Apply(x[e])) << e;
    EXPECT_DOUBLE_EQ(plot->Ys()[e], ly.Apply(y[e])) << e;
  }
  QVector<double> at;
  QVector<QString> labels;
  plot->Chart->yAxis->ticker()->generate(plot->Chart->yAxis->range(), QLocale::c(), 'g', 6, at, nullptr, &labels);
  // Zero stands where the logicle puts it, between -100 and 100.
  const int zero = labels.indexOf("0");
  ASSERT_GE(zero, 0);
  EXPECT_DOUBLE_EQ(at[zero], ly.Apply(0));
  EXPECT_TRUE(labels.contains("10⁴")) << QStringList(labels.begin(), labels.end()).join(' ').toStdString();
  EXPECT_GT(plot->Raster().Points().Count(), 1000u);
  testing::Snapshot(main.get(), "plot-logicle-compensated");
}

}  // namespace
}  // namespace vortalis
