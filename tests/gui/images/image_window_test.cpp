// The image window on a spectral sequence opened through "Open Multipage
// Image": frames, regions drawn with the tools made into classes, SAM and SD
// classification seen in the picture, class sets saved and loaded.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QtTest>

#include "core/data/data.h"
#include "core/images/image_sequence.h"
#include "core/images/selection.h"
#include "gui/base/dialogs.h"
#include "gui/images/image_window.h"
#include "gui/images/selection_tools.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

constexpr int kW = 60, kH = 40;

// Three regions of their own spectrum over 8 frames (450 ... 800 nm): the
// left third, the middle third and the right third, brighter downwards.
int Kind(int x) { return x * 3 / kW; }

class ImageWindowTest : public testing::MainWindowTest {
 protected:
  std::string Folder() {
    const double spectra[3][8] = {
        {10, 30, 80, 120, 90, 40, 20, 10}, {100, 80, 40, 20, 20, 40, 80, 100}, {20, 20, 30, 50, 90, 140, 170, 180}};
    TSequence seq;
    for (int j = 0; j < 8; ++j) {
      QCam_Frame f;
      f.width = kW;
      f.height = kH;
      f.wavelength = static_cast<std::uint32_t>(450 + 50 * j);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          f.buffer.push_back(static_cast<std::uint8_t>(spectra[Kind(x)][j] * (0.5 + 0.8 * y / kH)));
      f.bufferSize = f.size = kW * kH;
      seq.frames.push_back(f);
    }
    const std::string folder = dir.File("cells");
    SaveMultiImg(*CreateSequenceData(seq), folder);
    return folder;
  }
  ImageWindow* Window() {
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList())
      if (auto* w = qobject_cast<ImageWindow*>(sub->widget())) return w;
    return nullptr;
  }
  static void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void Drag(QWidget* w, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // The paint position of picture pixel (x, y).
  static QPoint At(ImageView* v, int x, int y) {
    return {ImageToPaint(x, kW, v->width()), ImageToPaint(y, kH, v->height())};
  }

  testing::TempDir dir;
};

TEST_F(ImageWindowTest, RegionsBecomeClassesAndClassifyThePicture) {
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(Folder())});
  main->Entry("Open Multipage Image")->trigger();
  EXPECT_EQ(answers.lastCaption, "Select Multipage Directory");
  ASSERT_EQ(Box().GetCount(), 1);
  const auto data = Box().GetItem(0);
  EXPECT_EQ(data->GetShortName(), "cells");
  ASSERT_EQ(data->GetCaseSize(), 8);

  // A double click in the data list opens the image window.
  main->DataWindow()->OpenDataHook(data);
  ImageWindow* w = Window();
  ASSERT_TRUE(w);
  main->resize(1200, 800);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  w->parentWidget()->showMaximized();
  QCoreApplication::processEvents();
  EXPECT_EQ(w->Mode->currentText(), "Multi");
  w->Frame->setValue(3);
  EXPECT_EQ(w->FrameLabel->text(), "600");
  EXPECT_EQ(w->Info->item(0, 1)->text(), "60");
  w->SetFrameRange(3, 0, 150);
  testing::Snapshot(w->parentWidget(), "image-multi");

  // A rectangle over the left third and one over the right third become
  // classes; a cancelled name makes none.
  ImageView* v = w->View;
  w->RectButton->click();
  ASSERT_TRUE(dynamic_cast<SelectRectangle*>(v->Tool()));
  Drag(v, At(v, 2, 2), At(v, 15, 30));
  answers.files.push_back({"Left"});
  w->CreateClass();
  Drag(v, At(v, 44, 5), At(v, 57, 35));
  answers.files.push_back({});
  w->CreateClass();
  ASSERT_EQ(w->Classes().size(), 1u);
  answers.files.push_back({"Right"});
  w->CreateClass();
  // The middle one drawn as a polygon: its pixels are the core's.
  w->PolygonButton->click();
  auto* poly = dynamic_cast<SelectPolygon*>(v->Tool());
  ASSERT_TRUE(poly);
  EXPECT_FALSE(w->RectButton->isChecked());
  for (QPoint p : {At(v, 24, 4), At(v, 35, 4), At(v, 35, 36), At(v, 24, 36)}) {
    Send(v, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    Send(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  Send(v, QEvent::MouseButtonPress, At(v, 24, 36), Qt::RightButton, Qt::RightButton);
  ASSERT_TRUE(poly->Accomplished());
  answers.files.push_back({"Middle"});
  w->CreateClass();
  ASSERT_EQ(w->Classes().size(), 3u);
  EXPECT_EQ(w->Classes()[2]->Getevents(),
            static_cast<int>(PolygonPixels(poly->Vertices, v->width(), v->height(), kW, kH).size()));
  EXPECT_EQ(w->ClassGrid->item(1, 1)->text(), "Right");

  w->SamClassification();
  ASSERT_EQ(w->Results().size(), 3u);
  // Every pixel of a third goes to that third's class.
  const std::vector<std::string> order = {"Left", "Right", "Middle"};
  const int kinds[] = {0, 2, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = w->Results()[i];
    EXPECT_EQ(r->GetShortName(), order[i]);
    EXPECT_EQ(r->Getevents(), 20 * kH) << order[i];
    for (const auto e : r->link()) ASSERT_EQ(Kind(e % kW), kinds[i]) << order[i];
  }
  EXPECT_FALSE(w->ClassGrid->item(0, 3)->text().isEmpty());
  w->Mode->setCurrentText("Pseudo");
  // The classes' colours are in the picture.
  const QImage shown = v->grab().toImage();
  EXPECT_EQ(shown.pixelColor(At(v, 5, 20)), QColor(128, 0, 0));
  w->findChild<QTabWidget*>()->setCurrentIndex(1);  // the class grid and the classes' spectra
  testing::Snapshot(w->parentWidget(), "image-classified");

  const int listed = Box().GetCount();
  w->Decomposition();
  ASSERT_EQ(Box().GetCount(), listed + 1);
  EXPECT_EQ(Box().GetItem(listed)->ParNames(), (std::vector<std::string>{"Left", "Right", "Middle"}));

  w->SdClassification();
  ASSERT_EQ(w->Results().size(), 3u);
  EXPECT_EQ(w->Results()[1]->Getevents(), 20 * kH);

  // Class sets: saved, started over, loaded back.
  w->SaveClasses(QString::fromStdString(dir.File("set.soc")));
  w->StartOver();
  EXPECT_EQ(w->ClassGrid->rowCount(), 0);
  w->LoadClasses(QString::fromStdString(dir.File("set.soc")));
  ASSERT_EQ(w->Classes().size(), 3u);
  EXPECT_EQ(w->Classes()[1]->GetShortName(), "Right");
  w->SamClassification();
  EXPECT_EQ(w->Results()[0]->Getevents(), 20 * kH);
}

TEST_F(ImageWindowTest, GridRegionAndWithoutClassesNothingHappens) {
  DialogAnswers answers;
  answers.files.push_back({QString::fromStdString(Folder())});
  main->Entry("Open Multipage Image")->trigger();
  ASSERT_EQ(Box().GetCount(), 1);
  auto* w = ImageWindow::Open(main->MdiArea(), Box().GetItem(0));
  main->resize(1000, 700);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  w->SamClassification();
  w->SdClassification();
  EXPECT_TRUE(w->Results().empty());
  ImageView* v = w->View;
  w->GridButton->click();
  auto* grid = dynamic_cast<SelectGrid*>(v->Tool());
  ASSERT_TRUE(grid);
  Drag(v, At(v, 0, 0), At(v, 59, 39));
  ASSERT_TRUE(grid->Visible());
  w->CreateDataSetFromRegion();
  ASSERT_EQ(Box().GetCount(), 2);
  const auto made = Box().GetItem(1);
  EXPECT_EQ(made->GetShortName(), "Grid");
  EXPECT_EQ(made->link(), GridPixels(grid->Shape(), v->width(), v->height(), kW, kH));
  EXPECT_GT(made->Getevents(), 0);
}

}  // namespace
}  // namespace vortalis
