// The PCA page of the plot window driven as a user does: components over the
// checked channels, PC0 against PC1, a gate drawn there, the results window
// and its CSV export, ".pca" files; and the data calculator dialog.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QButtonGroup>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <random>

#include "core/analysis/pca.h"
#include "core/base/geometry.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/data/gate.h"
#include "gui/analysis/data_calculator_dialog.h"
#include "gui/app/app_setup.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/plots/pca_page.h"
#include "gui/plots/pca_tables_window.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "gui/shell/main_window.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Two populations in three channels: FSC and SSC move together, FL1 apart.
std::shared_ptr<TData> TwoPopulations() {
  constexpr int kEvents = 4000;
  auto d = TData::Create("cells", kEvents, 3);
  d->Desc(0).SetName("FSC");
  d->Desc(1).SetName("SSC");
  d->Desc(2).SetName("FL1");
  std::mt19937_64 rng(17);
  std::normal_distribution<double> g;
  for (int e = 0; e < kEvents; ++e) {
    const bool second = e % 3 == 0;
    const double size = g(rng) * 40 + (second ? 600 : 300);
    d->Set(e, 0, size);
    d->Set(e, 1, 0.6 * size + 25 * g(rng));
    d->Set(e, 2, (second ? 200 : 500) + 60 * g(rng));
  }
  return d;
}

class PcaPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = CreateMainWindow();
    main->resize(1400, 900);
    main->show();
    data = TwoPopulations();
    main->DataWindow()->Add(data);
    window = PlotWindow::Open(main->MdiArea(), data);
    window->parentWidget()->resize(1000, 700);
    page = window->Control->pcaPage;
    QTest::qWait(10);
  }
  void TearDown() override {
    main.reset();
    DataList().Clear();
  }
  QPoint Pixel(double x, double y) {
    return QPoint(qRound(window->Chart->xAxis->coordToPixel(x)), qRound(window->Chart->yAxis->coordToPixel(y)));
  }
  void Click(Qt::MouseButton button, QPoint p) {
    QTest::mousePress(window->Chart, button, {}, p);
    QTest::mouseRelease(window->Chart, button, {}, p);
  }
  void DrawPolygon(const std::vector<QPointF>& vertices) {
    window->Control->poly->setChecked(true);
    for (const QPointF& v : vertices) {
      QTest::mouseMove(window->Chart, Pixel(v.x(), v.y()));
      Click(Qt::LeftButton, Pixel(v.x(), v.y()));
    }
    Click(Qt::RightButton, Pixel(vertices.back().x(), vertices.back().y()));
    QCoreApplication::processEvents();
  }
  // Every event's component scores, straight from the decomposition.
  std::vector<double> Scores() {
    const TPcamy* pca = page->Decomposition();
    std::vector<TColumn> columns;
    for (int p = 0; p < 3; ++p) columns.push_back(data->Column(p));
    std::vector<double> out(static_cast<std::size_t>(data->Getevents()) * 3);
    pca->Scores(columns, out);
    return out;
  }

  testing::ScopedUserFolder home;
  std::unique_ptr<MainWindow> main;
  std::shared_ptr<TData> data;
  PlotWindow* window = nullptr;
  PcaPage* page = nullptr;
};

TEST_F(PcaPageTest, ComponentsArePlottedAndGatedAsTheProjectionSays) {
  QTabWidget* pages = window->Control->Pages;
  EXPECT_EQ(pages->tabText(0), "PCA");
  EXPECT_EQ(pages->currentWidget(), pages->widget(1));
  pages->setCurrentIndex(0);
  window->parentWidget()->showMaximized();
  ASSERT_EQ(page->params->count(), 3);
  EXPECT_EQ(page->MatrixType->checkedId(), kPcaCorrelation);

  {
    testing::MessageCapture messages;
    page->params->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(page->PCAbtn, Qt::LeftButton);
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{"PCA needs at least two parameters"});
    EXPECT_FALSE(data->filter);
  }

  QTest::mouseClick(page->SelectAll, Qt::LeftButton);
  QTest::mouseClick(page->PCAbtn, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(data->filter);
  ASSERT_EQ(window->Control->xlist->count(), 6);
  EXPECT_EQ(window->Control->xlist->item(3)->text(), "PC0");
  EXPECT_EQ(window->Control->xlist->item(3)->checkState(), Qt::Checked);
  EXPECT_EQ(window->Control->ylist->item(4)->checkState(), Qt::Checked);
  ASSERT_TRUE(window->ScatterView());
  EXPECT_EQ(window->Chart->xAxis->label(), "PC0");
  const std::vector<double> scores = Scores();
  for (int e = 0; e < data->Getevents(); ++e) {
    ASSERT_NEAR(window->Xs()[e], scores[e * 3], 1e-9) << e;
    ASSERT_NEAR(window->Ys()[e], scores[e * 3 + 1], 1e-9) << e;
  }
  testing::Snapshot(main.get(), "pca-pc0-pc1");

  // The population of the larger cells, drawn with the mouse.
  DrawPolygon({{0.8, -1.1}, {3.4, -1.1}, {3.4, 1.1}, {0.8, 1.1}});
  ASSERT_EQ(DataList().Count(), 2);
  const auto child = DataList().GetData(1);
  ASSERT_TRUE(child->gate);
  EXPECT_TRUE(child->gate->PCAModeX && child->gate->PCAModeY);
  TDoublePointVector polygon;
  for (int i = 0; i < child->gate->GetCount(); ++i) polygon.push_back({child->gate->cx[i], child->gate->cy[i]});
  std::vector<std::int32_t> want;
  for (int e = 0; e < data->Getevents(); ++e)
    if (PointInPolygon({scores[e * 3], scores[e * 3 + 1]}, polygon)) want.push_back(e);
  EXPECT_GT(want.size(), 1000u);
  EXPECT_EQ(child->link(), want);
  window->Control->density->setChecked(false);  // the gated events in the gate's colour
  testing::Snapshot(main.get(), "pca-gated");
}

TEST_F(PcaPageTest, RedrawOnThePcaPageDecomposesAgainAndNamesWhatWasNotScaled) {
  QTabWidget* pages = window->Control->Pages;
  pages->setCurrentWidget(page);
  QTest::mouseClick(page->SelectAll, Qt::LeftButton);
  QTest::mouseClick(page->PCAbtn, Qt::LeftButton);
  ASSERT_NE(page->Decomposition(), nullptr);
  const std::vector<double> before = page->Decomposition()->evals;

  // FL1 stops varying: "Redraw" on this page decomposes the new values and
  // says which channel stayed unscaled.
  for (int e = 0; e < data->Getevents(); ++e) data->Set(e, 2, 5);
  {
    testing::MessageCapture messages;
    QTest::mouseClick(window->Control->Redrawbutt, Qt::LeftButton);
    EXPECT_EQ(messages.Messages(),
              std::vector<std::string>{
                  "Not scaled, since it does not vary: FL1 (it stands alone as a component of eigenvalue 1)"});
  }
  ASSERT_NE(page->Decomposition(), nullptr);
  EXPECT_NE(page->Decomposition()->evals, before);
  EXPECT_EQ(page->Decomposition()->Unscaled, std::vector<int>{2});

  // On another page "Redraw" only draws.
  const std::vector<double> last = page->Decomposition()->evals;
  pages->setCurrentIndex(1);
  for (int e = 0; e < data->Getevents(); ++e) data->Set(e, 2, e % 7);
  QTest::mouseClick(window->Control->Redrawbutt, Qt::LeftButton);
  EXPECT_EQ(page->Decomposition()->evals, last);
}

TEST_F(PcaPageTest, TablesExportAndFiltersSavedAndLoaded) {
  testing::TempDir dir;
  // Nothing to show before a decomposition.
  QTest::mouseClick(page->ShowTables, Qt::LeftButton);
  EXPECT_TRUE(main->MdiArea()->findChildren<PcaTablesWindow*>().isEmpty());

  QTest::mouseClick(page->SelectAll, Qt::LeftButton);
  page->MatrixType->button(kPcaCovariance)->setChecked(true);
  QTest::mouseClick(page->PCAbtn, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(data->filter);
  EXPECT_EQ(data->filter->PCAType, kPcaCovariance);

  QTest::mouseClick(page->ShowTables, Qt::LeftButton);
  const auto tables = main->MdiArea()->findChildren<PcaTablesWindow*>();
  ASSERT_EQ(tables.size(), 1);
  PcaTablesWindow* t = tables[0];
  EXPECT_EQ(t->windowTitle(), "Pcadata");
  EXPECT_EQ(t->evals->item(1, 0)->text(), "Percent");
  // Eigenvector i is column i + 1 under its name; row r + 1 is variable r.
  EXPECT_EQ(t->evecs->item(0, 3)->text(), "PC2");
  EXPECT_EQ(t->evecs->item(1, 0)->text(), "FSC");
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(t->evecs->item(r + 1, i + 1)->text().toStdString(), FormatFixed(page->Decomposition()->evects[i][r], 4))
          << i << "," << r;
  EXPECT_EQ(t->matrix->item(0, 1)->text(), "FSC");
  {
    DialogAnswers answers;
    answers.files.push_back({QString::fromStdString(dir.File("values.csv"))});
    QTest::mouseClick(t->evals->viewport(), Qt::LeftButton, {},
                      t->evals->visualItemRect(t->evals->item(0, 1)).center());
    EXPECT_EQ(answers.lastPreset, "Eigenvalues.csv");
  }
  const std::string csv = testing::ReadFile(dir.File("values.csv"));
  EXPECT_EQ(csv.rfind("Eigenvalues," + t->evals->item(0, 1)->text().toStdString() + ",", 0), 0u) << csv;
  EXPECT_NE(csv.find("Cum Percent,"), std::string::npos);

  {
    DialogAnswers answers;
    answers.files.push_back({QString::fromStdString(dir.File("cells"))});
    QTest::mouseClick(page->SavePC, Qt::LeftButton);
  }
  const std::string saved = testing::ReadFile(dir.File("cells.pca"));
  ASSERT_FALSE(saved.empty());

  // A cut file says what is wrong and leaves the filter; a whole one is loaded.
  testing::WriteFile(dir.File("cut.pca"), saved.substr(0, saved.size() / 2));
  const auto evects = data->filter->Evects();
  {
    testing::MessageCapture messages;
    DialogAnswers answers;
    answers.files.push_back({QString::fromStdString(dir.File("cut.pca"))});
    QTest::mouseClick(page->LoadPC, Qt::LeftButton);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].rfind("Error reading file " + dir.File("cut.pca"), 0), 0u);
    EXPECT_EQ(data->filter->Evects(), evects);
    EXPECT_NE(page->Decomposition(), nullptr);
  }
  page->MatrixType->button(kPcaCorrelation)->setChecked(true);
  QTest::mouseClick(page->PCAbtn, Qt::LeftButton);
  ASSERT_NE(data->filter->Evects(), evects);
  {
    DialogAnswers answers;
    answers.files.push_back({QString::fromStdString(dir.File("cells.pca"))});
    QTest::mouseClick(page->LoadPC, Qt::LeftButton);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(data->filter->Evects(), evects);
  EXPECT_EQ(data->filter->PCAType, kPcaCovariance);
  EXPECT_EQ(page->Decomposition(), nullptr);
  EXPECT_EQ(window->Control->xlist->item(3)->checkState(), Qt::Checked);
}

TEST_F(PcaPageTest, TheDataCalculatorSubtractsTheMeanOfTheSecondObject) {
  EXPECT_EQ(DataCalculatorDialog::Execute({}), nullptr);
  {
    DataCalculatorDialog dialog({data, data});
    EXPECT_EQ(dialog.windowTitle(), "Data Calculator");
    EXPECT_EQ(dialog.ResultName->text(), "cells-cells");
    dialog.Operator->setCurrentIndex(1);
    EXPECT_EQ(dialog.ResultName->text(), "cells+cells");
  }
  DialogAnswers answers;
  answers.accepts = {false, true};
  EXPECT_EQ(DataCalculatorDialog::Execute({data}), nullptr);
  const auto result = DataCalculatorDialog::Execute({data});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetShortName(), "cells-cells");
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(result->ParAverage(p), 0, 1e-9) << p;
}

}  // namespace
}  // namespace vortalis
