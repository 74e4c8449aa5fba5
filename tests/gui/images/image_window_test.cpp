// The image window on a spectral sequence opened through "Open Multipage
// Image": frames, regions drawn with the tools made into classes, SAM and SD
// classification seen in the picture, class sets saved and loaded, grid
// targets of a chosen radius, the histogram's range markers dragged, objects
// dropped from the data list as classes; and the frame-folder chooser.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <qcustomplot.h>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QtTest>
#include <cmath>
#include <filesystem>

#include "core/data/data.h"
#include "core/images/image_sequence.h"
#include "core/images/selection.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_list_model.h"
#include "gui/images/image_window.h"
#include "gui/images/multipage_folder_dialog.h"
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
  // "Open Multipage Image" accepted where its chooser starts: the folder
  // this command loaded last.
  void OpenFolder(DialogAnswers& answers, const std::string& folder) {
    Settings().WriteString("Main", "MultiBMP", folder);
    answers.accepts.push_back(true);
    main->Entry("Open Multipage Image")->trigger();
  }
  // The sequence opened and its window shown at a size of its own.
  ImageWindow* OpenWindow(DialogAnswers& answers) {
    OpenFolder(answers, Folder());
    if (Box().GetCount() != 1) return nullptr;
    auto* w = ImageWindow::Open(main->MdiArea(), Box().GetItem(0));
    main->resize(1100, 750);
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get())) return nullptr;
    w->parentWidget()->showMaximized();
    QCoreApplication::processEvents();
    return w;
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
  OpenFolder(answers, Folder());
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
  // A new run replaces the last run's objects: one "Right" result in the
  // list, not one per run.
  EXPECT_EQ(Box().GetCount(), listed + 1);
  int rights = 0;
  for (int i = 0; i < Box().GetCount(); ++i)
    rights += Box().GetItem(i)->GetShortName() == "Right" && Box().GetItem(i) != w->Classes()[1];
  EXPECT_EQ(rights, 1);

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

TEST_F(ImageWindowTest, GridWellsOfTheChosenRadiusAndWithoutClassesNothingHappens) {
  DialogAnswers answers;
  ImageWindow* w = OpenWindow(answers);
  ASSERT_TRUE(w);
  w->SamClassification();
  w->SdClassification();
  EXPECT_TRUE(w->Results().empty());
  ImageView* v = w->View;
  w->GridButton->click();
  auto* grid = dynamic_cast<SelectGrid*>(v->Tool());
  ASSERT_TRUE(grid);
  Drag(v, At(v, 0, 0), At(v, 59, 39));
  ASSERT_TRUE(grid->Visible());
  // The targets are drawn (yellow) and grow with the radius.
  const auto drawn = [v] {
    const QImage shown = v->grab().toImage();
    int n = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) n += shown.pixelColor(x, y) == QColor(Qt::yellow);
    return n;
  };
  const int drawnSmall = drawn();
  EXPECT_GT(drawnSmall, 0);
  w->CreateDataSetFromRegion();
  ASSERT_EQ(Box().GetCount(), 2);
  const auto small = Box().GetItem(1);
  EXPECT_EQ(small->GetShortName(), "Grid");
  EXPECT_EQ(small->link(), GridPixels(grid->Shape(), v->width(), v->height(), kW, kH));
  EXPECT_GT(small->Getevents(), 0);

  // Four steps up: 0.2 -> 0.4 cell widths.
  EXPECT_DOUBLE_EQ(w->WellRadius->value(), 0.2);
  for (int i = 0; i < 4; ++i) QTest::keyClick(w->WellRadius, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(grid->Shape().radius, 0.4);
  EXPECT_GT(drawn(), drawnSmall * 3 / 2);
  testing::Snapshot(w->parentWidget(), "image-grid");
  w->CreateDataSetFromRegion();
  ASSERT_EQ(Box().GetCount(), 3);
  const auto large = Box().GetItem(2);
  EXPECT_EQ(large->link(), GridPixels(grid->Shape(), v->width(), v->height(), kW, kH));
  // Four times the area, give or take the pixel grid.
  EXPECT_GT(large->Getevents(), 3 * small->Getevents());
  EXPECT_LT(large->Getevents(), 5 * small->Getevents());
  // A new grid takes the radius shown.
  w->GridButton->click();
  w->GridButton->click();
  auto* fresh = dynamic_cast<SelectGrid*>(v->Tool());
  ASSERT_TRUE(fresh);
  EXPECT_DOUBLE_EQ(fresh->Shape().radius, 0.4);
}

TEST_F(ImageWindowTest, DraggedHistogramMarkersSetTheFrameRangeWhenReleased) {
  DialogAnswers answers;
  ImageWindow* w = OpenWindow(answers);
  ASSERT_TRUE(w);
  w->Frame->setValue(3);  // 600 nm: left third 60 ... 154, middle 10 ... 26, right 25 ... 64
  QCustomPlot* chart = w->HistogramChart;
  w->findChild<QTabWidget*>()->setCurrentWidget(chart);
  QCoreApplication::processEvents();
  chart->replot();
  const int y = chart->axisRect()->center().y();
  const auto at = [&](double value) { return QPoint(static_cast<int>(std::lround(chart->xAxis->coordToPixel(value))), y); };
  // One pixel of the axis in values.
  const double pixel = std::abs(chart->xAxis->pixelToCoord(1) - chart->xAxis->pixelToCoord(0));
  const auto marker = [&](int i) { return static_cast<QCPItemStraightLine*>(chart->item(i))->point1->coords().x(); };
  const auto range = [&] { return w->FrameRange(3); };

  struct Step {
    const char* what;
    Qt::MouseButton button;
    double from, to;  // pressed at, released at
    double lo, hi;    // the frame's range afterwards
  };
  const Step steps[] = {
      {"a left press off the markers brings the lower one", Qt::LeftButton, 30, 40, 0, 40},
      {"a right press off the markers brings the upper one", Qt::RightButton, 120, 100, 0, 100},
      {"again the lower one", Qt::LeftButton, 20, 10, 10, 100},
      {"the lower marker taken where it is, whatever the button", Qt::RightButton, 10, 60, 60, 100},
      {"the upper marker taken where it is", Qt::LeftButton, 100, 90, 60, 90},
      {"dragged past the other one: the range is still low to high", Qt::LeftButton, 60, 130, 90, 130},
  };
  for (const Step& s : steps) {
    const auto before = range();
    Send(chart, QEvent::MouseButtonPress, at(s.from), s.button, s.button);
    Send(chart, QEvent::MouseMove, (at(s.from) + at(s.to)) / 2, Qt::NoButton, s.button);
    Send(chart, QEvent::MouseMove, at(s.to), Qt::NoButton, s.button);
    // While the mouse is down the marker follows and the picture waits.
    EXPECT_TRUE(std::abs(marker(0) - s.to) <= pixel || std::abs(marker(1) - s.to) <= pixel) << s.what;
    EXPECT_EQ(range(), before) << s.what;
    Send(chart, QEvent::MouseButtonRelease, at(s.to), s.button, Qt::NoButton);
    EXPECT_NEAR(range().first, s.lo, pixel) << s.what;
    EXPECT_NEAR(range().second, s.hi, pixel) << s.what;
  }
  testing::Snapshot(w->parentWidget(), "image-histogram");
  // Range 90 ... 130 in the picture: the bright bottom of the left third is
  // white, the middle third black.
  w->findChild<QTabWidget*>()->setCurrentIndex(0);
  const QImage shown = w->View->grab().toImage();
  EXPECT_EQ(shown.pixelColor(At(w->View, 5, 39)), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(At(w->View, 30, 20)), QColor(Qt::black));
  // Another frame keeps its own range; back on frame 3 the markers show its.
  w->Frame->setValue(4);
  EXPECT_EQ(w->FrameRange(4), std::make_pair(0.0, 0.0));
  w->Frame->setValue(3);
  EXPECT_NEAR(marker(0), 90, pixel);
  EXPECT_NEAR(marker(1), 130, pixel);
}

TEST_F(ImageWindowTest, ObjectsDroppedFromTheDataListBecomeClasses) {
  DialogAnswers answers;
  ImageWindow* w = OpenWindow(answers);
  ASSERT_TRUE(w);
  ImageView* v = w->View;
  w->RectButton->click();
  Drag(v, At(v, 2, 2), At(v, 15, 30));
  w->CreateDataSetFromRegion();
  ASSERT_EQ(Box().GetCount(), 2);
  const auto region = Box().GetItem(1);
  region->SetShortName("Left region");
  auto other = TData::Create("three channels", 4, 3);
  DataList().Add(other);

  QWidget* grid = w->ClassGrid->viewport();
  // What the data list's tree gives a drag of `objects` (the offscreen
  // platform runs no drag), entered and dropped on the class grid.
  const auto drop = [&](const std::vector<std::shared_ptr<TData>>& objects) {
    QModelIndexList rows;
    for (const auto& d : objects) rows.push_back(Box().NodeOf(d.get()));
    std::unique_ptr<QMimeData> mime(Box().Model->mimeData(rows));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &dropped);
  };
  drop({region});
  ASSERT_EQ(w->Classes().size(), 1u);
  EXPECT_EQ(w->Classes()[0], region);
  EXPECT_EQ(w->ClassGrid->item(0, 1)->text(), "Left region");
  EXPECT_EQ(w->Viewer->CurveCount(), 1);  // its mean spectrum
  EXPECT_EQ(Box().GetCount(), 3);         // nothing listed twice

  // An object of other channels is refused with a message, whole drops at once.
  {
    testing::MessageCapture messages;
    drop({other, region});
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_THAT(messages.Messages()[0], ::testing::HasSubstr("three channels"));
  }
  EXPECT_EQ(w->Classes().size(), 1u);

  // Anything else is not taken.
  QMimeData text;
  text.setText("a class");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &enter);
  EXPECT_FALSE(enter.isAccepted());

  // The dropped class classifies the picture (a lone class takes every pixel).
  w->SamClassification();
  ASSERT_EQ(w->Results().size(), 1u);
  EXPECT_EQ(w->Results()[0]->Getevents(), kW * kH);
}

TEST_F(ImageWindowTest, FolderChooserStartsWhereEachCommandLoadedLast) {
  DialogAnswers answers;
  auto* chooser = main->findChild<MultipageFolderDialog*>();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->windowTitle(), "Select Multipage Directory");
  const std::string folder = Folder();
  std::filesystem::create_directory(dir.File("elsewhere"));
  const QString elsewhere = QString::fromStdString(dir.File("elsewhere"));

  // The user goes to the frames' folder by typing it; OK loads it and the
  // command remembers it.
  main->show();
  chooser->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
  chooser->Path->clear();
  QTest::keyClicks(chooser->Path, QString::fromStdString(folder));
  QTest::keyClick(chooser->Path, Qt::Key_Return);
  EXPECT_EQ(chooser->GetDirectory(), QString::fromStdString(folder));
  EXPECT_TRUE(chooser->isVisible());  // Return went to the folder, not to OK
  // The folder list: the way down to the folder, which is the current entry.
  EXPECT_EQ(chooser->Folders->currentItem()->text().trimmed(), "cells");
  EXPECT_EQ(chooser->Folders->currentRow(), chooser->Folders->count() - 1);  // no subfolders
  // The files of the folder are listed: the frames.
  ASSERT_EQ(chooser->Files->count(), 8);
  EXPECT_EQ(chooser->Files->item(0)->text(), "450.bmp");
  testing::Snapshot(chooser, "multipage-folder");
  // A folder that does not exist changes nothing.
  chooser->Path->setText(elsewhere + "/missing");
  QTest::keyClick(chooser->Path, Qt::Key_Return);
  EXPECT_EQ(chooser->GetDirectory(), QString::fromStdString(folder));
  chooser->hide();
  answers.accepts.push_back(true);
  main->Entry("Open Multipage Image")->trigger();
  ASSERT_EQ(Box().GetCount(), 1);
  EXPECT_EQ(Box().GetItem(0)->GetShortName(), "cells");
  EXPECT_EQ(Settings().ReadString("Main", "MultiBMP", ""), folder);

  // Another folder picked in the list (its parent, then a subfolder of
  // that), then the Kodak command: it starts in its own folder when that
  // exists, else where the chooser is; cancelled, it loads and stores nothing.
  const auto activate = [chooser](const QString& path) {
    for (int i = 0; i < chooser->Folders->count(); ++i)
      if (QListWidgetItem* item = chooser->Folders->item(i); item->data(Qt::UserRole).toString() == path) {
        const QPoint at = chooser->Folders->visualItemRect(item).center();
        QWidget* list = chooser->Folders->viewport();
        Send(list, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Send(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Send(list, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Send(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        return true;
      }
    return false;
  };
  chooser->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
  ASSERT_TRUE(activate(QString::fromStdString(dir.Path().string())));
  EXPECT_EQ(chooser->GetDirectory(), QString::fromStdString(dir.Path().string()));
  EXPECT_EQ(chooser->Folders->item(chooser->Folders->count() - 1)->text().trimmed(), "elsewhere");
  ASSERT_TRUE(activate(elsewhere));
  EXPECT_EQ(chooser->GetDirectory(), elsewhere);
  EXPECT_EQ(chooser->Files->count(), 0);
  chooser->hide();
  Settings().WriteString("Main", "MultiBIP", (elsewhere + "/missing").toStdString());
  answers.accepts.push_back(false);
  main->Entry("Open Kodak Multipage")->trigger();
  EXPECT_EQ(chooser->GetDirectory(), elsewhere);
  EXPECT_EQ(Box().GetCount(), 1);
  EXPECT_EQ(Settings().ReadString("Main", "MultiBIP", ""), (elsewhere + "/missing").toStdString());

  // The BMP command starts in its own folder again.
  answers.accepts.push_back(true);
  main->Entry("Open Multipage Image")->trigger();
  EXPECT_EQ(chooser->GetDirectory(), QString::fromStdString(folder));
  EXPECT_EQ(Box().GetCount(), 2);

  // The chooser's own folder outlives the program: a new one starts there.
  chooser->SetDirectory(elsewhere);
  main.reset();
  DataList().Clear();
  EXPECT_EQ(Settings().ReadString("MultipagePath", "Directory", ""), elsewhere.toStdString());
  MultipageFolderDialog next;
  EXPECT_EQ(next.GetDirectory(), elsewhere);
}

}  // namespace
}  // namespace vortalis
