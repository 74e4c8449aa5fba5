// Average and distribution windows, the spectrum name and decomposition
// dialogs and the spectra library window, driven from the menus as a user
// records single-stained spectra and unmixes a mixed sample.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>
#include <array>
#include <random>

#include "core/analysis/average.h"
#include "core/analysis/dye_spectra_store.h"
#include "core/base/binary_stream.h"
#include "gui/analysis/average_window.h"
#include "gui/analysis/decomposition_dialog.h"
#include "gui/analysis/distribution_window.h"
#include "gui/analysis/dye_library_window.h"
#include "gui/analysis/spectrum_name_dialog.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"
#include "gui/plots/range_slider.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::Snapshot;

// Samples carry one column more than this, a "Time" channel at index kChannels, so windows that
// show every channel see 33 and those limited to detectors see 32.
constexpr int kChannels = 32;

// A dye's emission over the 32 detectors: a peak at detector `peak`.
std::vector<double> Dye(double peak, double width) {
  std::vector<double> s(kChannels);
  // Each value is exp(-((j - peak) / width)^2) plus a floor of 0.01, so for an integer peak the
  // maximum is 1.01 at j = peak; e.g. Dye(12, 4) gives 0.01 + exp(-4), about 0.028, at j = 20.
  for (int j = 0; j < kChannels; ++j) s[j] = std::exp(-std::pow((j - peak) / width, 2)) + 0.01;
  return s;
}

// Events of a sample stained with `amounts` of each dye (with some noise),
// plus a "Time" channel after the 32 detectors.
std::shared_ptr<TData> Stained(const std::string& name, const std::vector<std::vector<double>>& dyes,
                               const std::vector<double>& amounts, int events, unsigned seed) {
  auto d = TData::Create(name, events, kChannels + 1);
  // A fixed seed keeps every run's events identical, so the exact expectations below stay stable.
  std::mt19937 rng(seed);
  std::normal_distribution<double> scatter(1, 0.1);
  for (int e = 0; e < events; ++e) {
    // One brightness per event scales every dye alike, so each event's spectrum keeps the shape of
    // the weighted dye sum and only its height varies.
    const double brightness = scatter(rng);
    for (int j = 0; j < kChannels; ++j) {
      double y = 0;
      for (std::size_t i = 0; i < dyes.size(); ++i) y += amounts[i] * brightness * dyes[i][j];
      d->Set(e, j, y);
    }
    // The time value is the event index, which lets a cut range be traced back to its source rows.
    d->Set(e, kChannels, e);
    d->Desc(kChannels).pname = "Time";
  }
  return d;
}

class SpectralWindowsTest : public testing::MainWindowTest {
 protected:
  // A missing or disabled entry fails here with its caption instead of the trigger silently doing
  // nothing.
  void Run(const char* caption) {
    QAction* entry = main->Entry(caption);
    ASSERT_TRUE(entry) << caption;
    ASSERT_TRUE(entry->isEnabled()) << caption;
    entry->trigger();
  }
  // Adds to the main window's data list and hands the same pointer back, so creation and listing
  // read as one expression.
  std::shared_ptr<TData> Listed(std::shared_ptr<TData> d) {
    Box().Add(d);
    return d;
  }
  template <class W>
  W* LastWindow() {
    // Takes the last sub-window in the MDI list; qobject_cast yields null when that widget is of
    // another type.
    const auto windows = main->MdiArea()->subWindowList();
    return windows.empty() ? nullptr : qobject_cast<W*>(windows.back()->widget());
  }
  DecompositionDialog* Dialog() { return main->findChild<DecompositionDialog*>("DecompositionDialog"); }
  // Keys and Values walk the graph's data container in its own order, giving the points as the
  // chart holds them.
  static QVector<double> Keys(const QCPGraph* g) {
    QVector<double> k;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) k << it->key;
    return k;
  }
  static QVector<double> Values(const QCPGraph* g) {
    QVector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) v << it->value;
    return v;
  }
};

TEST_F(SpectralWindowsTest, EveryCommandButSpectraIsGuarded) {
  testing::MessageCapture messages;
  const char* captions[] = {"Average", "Normalized Average", "Distribution", "Decomposition"};
  for (const char* c : captions) Run(c);
  // Each guarded command, with nothing selected, adds the same message once, so four captions give
  // four copies.
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>(std::size(captions), "Please select at least one data file!"));
  // Spectra needs no selection: it opens the library window directly.
  Run("Spectra");
  auto* spectra = main->findChild<DyeLibraryWindow*>();
  ASSERT_TRUE(spectra);
  EXPECT_TRUE(spectra->isVisible());
}

TEST_F(SpectralWindowsTest, AverageFollowsTheSliderDrawsWavelengthsCutsAndSavesASpectrum) {
  main->resize(1000, 700);
  main->show();
  const auto dye = Dye(12, 4);
  const auto sample = Listed(Stained("FITC", {dye}, {1000}, 200, 1));
  Box().SelectData(sample);
  Run("Average");
  auto* w = LastWindow<AverageWindow>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Average");
  EXPECT_EQ(w->Series->currentText(), "FITC");
  // With no range chosen the window spans the whole sample, events 0 to 199.
  EXPECT_EQ(w->Start->text(), "0");
  EXPECT_EQ(w->Stop->text(), "199");
  EXPECT_EQ(w->Ranger->Max(), 199);
  QCPGraph* line = w->Chart->graph(0);
  // 33 channels against their index.
  ASSERT_EQ(line->dataCount(), kChannels + 1);
  EXPECT_EQ(Keys(line).back(), kChannels);
  std::vector<double> dev;
  const auto all = sample->Average(dev, 0, 199);
  EXPECT_DOUBLE_EQ(Values(line)[12], all[12]);

  // "32 ch": the 32 detectors against their wavelengths.
  w->PhQ->setChecked(true);
  ASSERT_EQ(line->dataCount(), kChannels);
  EXPECT_EQ(Keys(line).front(), 408);
  EXPECT_EQ(Keys(line).back(), 830);

  // The slider's keys move the range; the edits follow and so does the mean.
  w->Ranger->setFocus();
  for (int i = 0; i < 50; ++i) QTest::keyClick(w->Ranger, Qt::Key_Right);
  for (int i = 0; i < 100; ++i) QTest::keyClick(w->Ranger, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(w->Start->text(), "50");
  EXPECT_EQ(w->Stop->text(), "99");
  const auto part = sample->Average(dev, 50, 99);
  EXPECT_DOUBLE_EQ(Values(line)[12], part[12]);
  // The partial mean must differ from the whole one, otherwise the equality above would not prove
  // the curve was recomputed.
  EXPECT_NE(part[12], all[12]);
  // The edits move the slider.
  w->Start->setText("60");
  // setText alone does not emit editingFinished; the handler that moves the slider runs only on
  // this signal.
  emit w->Start->editingFinished();
  EXPECT_EQ(w->Ranger->MinPosition(), 60);
  // The parent is the MDI sub-window, resized so the screenshot has a fixed size.
  w->parentWidget()->resize(520, 560);
  Snapshot(w->parentWidget(), "average-window");

  // "Cut" the range into a new object; text that is no number says so.
  w->CutButton->click();
  // The cut is appended at the end of the data list as a child of the sample.
  const auto cut = Box().GetItem(Box().GetCount() - 1);
  ASSERT_EQ(cut->GetParent(), sample);
  // Start 60 and stop 99 are inclusive, giving 40 events; the first one's time value 60 shows the
  // rows kept their values.
  EXPECT_EQ(cut->Getevents(), 40);
  EXPECT_EQ(cut->At(0, kChannels), 60);
  {
    testing::MessageCapture messages;
    w->Stop->setText("x");
    w->CutButton->click();
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{"'x' is not a valid integer value"});
  }

  // "Save as Spectrum" with an empty name and "Normalize".
  DialogAnswers answers;
  // A name of spaces only is stored as "Default", as the database check below expects.
  w->NameDialog->Name->setText("  ");
  w->NameDialog->Normalize->setChecked(true);
  answers.accepts.push_back(true);
  w->SpectrumButton->click();
  TDBSpec db;
  ASSERT_EQ(db.Count(), 1);
  EXPECT_EQ(db.Name(0), "Default");
  ASSERT_EQ(db.GetItem(0).size(), static_cast<std::size_t>(kChannels));
  EXPECT_DOUBLE_EQ(db.GetItem(0)[12], 1.0);
  // The average at detector j is 1000 times the mean brightness times dye[j]; normalising to the
  // peak cancels both factors, leaving dye[20] / dye[12].
  EXPECT_NEAR(db.GetItem(0)[20], dye[20] / dye[12], 1e-9);

  // "Save": every curve, the error bars' without a title.
  answers.files.push_back({QString::fromStdString(home.Dir().File("avg.txt"))});
  // The first action of the window's first menu is the save command, answered with the file queued
  // above.
  w->findChild<QMenuBar*>()->actions()[0]->menu()->actions()[0]->trigger();
  const std::string text = testing::ReadFile(home.Dir().File("avg.txt"));
  // With wavelengths still on, the first block is the series title followed by a row at 408.
  EXPECT_EQ(text.rfind("FITC\n 408 ", 0), 0u) << text.substr(0, 40);
  // A blank line then a second block starting at 408 with no title is the error-bar curve.
  EXPECT_NE(text.find("\n\n 408 "), std::string::npos);
}

TEST_F(SpectralWindowsTest, FewerThan32ChannelsAreAlwaysDrawnAgainstTheIndex) {
  // Five channels, so the wavelength check below cannot apply and the keys stay 0..4.
  auto d = Listed(TData::Create("small", 3, 5));
  Box().SelectData(d);
  Run("Normalized Average");
  // The normalised command sets Compensate on the data it averages.
  EXPECT_TRUE(d->Compensate);
  auto* w = LastWindow<AverageWindow>();
  ASSERT_TRUE(w);
  w->PhQ->setChecked(true);
  EXPECT_EQ(Keys(w->Chart->graph(0)), (QVector<double>{0, 1, 2, 3, 4}));

  Run("Distribution");
  auto* distr = LastWindow<DistributionWindow>();
  ASSERT_TRUE(distr);
  EXPECT_EQ(distr->windowTitle(), "distr");
  auto* bars = qobject_cast<QCPBars*>(distr->Chart->plottable(0));
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->dataCount(), 1024);
}

TEST_F(SpectralWindowsTest, RecordSpectraThenUnmixAMixedSampleFromTheDialog) {
  main->resize(1100, 760);
  main->show();
  const std::vector<std::vector<double>> dyes = {Dye(8, 3), Dye(15, 4), Dye(23, 3)};
  const char* names[] = {"BV421", "FITC", "PE"};
  // Record each single-stained sample's average as a spectrum.
  for (std::size_t i = 0; i < dyes.size(); ++i) {
    // Only dye i gets an amount, so each recorded spectrum is a single dye's shape.
    std::vector<double> amount(dyes.size(), 0);
    amount[i] = 500;
    const auto single = Listed(Stained(names[i], dyes, amount, 100, static_cast<unsigned>(i)));
    Box().SelectData(single);
    Run("Average");
    auto* w = LastWindow<AverageWindow>();
    ASSERT_TRUE(w);
    DialogAnswers answers;
    answers.accepts.push_back(true);
    w->PhQ->setChecked(true);  // the 32 detectors, without the time
    w->NameDialog->Name->setText(names[i]);
    w->NameDialog->Normalize->setChecked(true);
    w->SpectrumButton->click();
    // Closing the sub-window keeps LastWindow from finding this window on the next pass.
    w->parentWidget()->close();
  }
  // A mixed sample of four populations: FITC and PE each bright or dim, BV421
  // on all, with detector noise.
  const int events = 2000;
  auto mixed = TData::Create("mixed", events, kChannels + 1);
  mixed->Desc(kChannels).pname = "Time";
  std::vector<std::array<double, 3>> truth(events);
  {
    std::mt19937 rng(9);
    std::normal_distribution<double> spread(1, 0.15), noise(0, 0.5);
    for (int e = 0; e < events; ++e) {
      // Bit 0 of e % 4 makes FITC bright (300) or dim (20), bit 1 does the same for PE (150 or
      // 10); e.g. e = 3 is bright in both, and BV421 stays near 100 throughout.
      const int population = e % 4;
      truth[e] = {100 * spread(rng), (population & 1 ? 300 : 20) * spread(rng), (population & 2 ? 150 : 10) * spread(rng)};
      for (int j = 0; j < kChannels; ++j) {
        // Each detector gets independent noise with standard deviation 0.5, which bounds the
        // tolerance used below.
        double y = noise(rng);
        for (int i = 0; i < 3; ++i) y += truth[e][i] * dyes[i][j];
        mixed->Set(e, j, y);
      }
      mixed->Set(e, kChannels, e);
    }
  }
  Listed(mixed);
  Box().SelectData(mixed);

  // Through the menu, with the dialog answered OK at once: nothing ticked.
  {
    testing::MessageCapture messages;
    DialogAnswers answers;
    answers.accepts.push_back(true);
    Run("Decomposition");
    // Accepting with no spectrum ticked only reports the message; the dialog remains to be found
    // and driven directly.
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Select 2 or more spectrums, pls"});
  }

  DecompositionDialog* dialog = Dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Dialog");
  dialog->SetData(mixed);
  ASSERT_EQ(dialog->List->count(), 3);
  // The parameter list offers all 33 channels, time included.
  ASSERT_EQ(dialog->ParList->count(), kChannels + 1);
  for (int i = 0; i < 3; ++i) dialog->List->item(i)->setCheckState(Qt::Checked);

  // The time channel lies beyond the spectra's 32 values.
  {
    testing::MessageCapture messages;
    // With every parameter ticked the data has 33 values against 32 per spectrum, so accepting is
    // refused.
    dialog->accept();
    EXPECT_EQ(messages.Messages(),
              std::vector<std::string>{"Data length and spectrum length do not match. You lost. Try again"});
  }
  dialog->ParList->item(kChannels)->setCheckState(Qt::Unchecked);
  // Clicking a spectrum shows it in the quick view.
  emit dialog->List->itemClicked(dialog->List->item(1));
  ASSERT_TRUE(SharedQuickview());
  EXPECT_EQ(SharedQuickview()->windowTitle(), "Event #  1");
  EXPECT_EQ(SharedQuickview()->CurveCount(), 1);

  dialog->Method->setCurrentIndex(2);  // exact non-negative
  const int before = Box().GetCount();
  dialog->accept();
  ASSERT_EQ(Box().GetCount(), before + 1);
  const auto result = dialog->Result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetParent(), mixed);
  EXPECT_EQ(result->ParNames(), (std::vector<std::string>{"BV421", "FITC", "PE"}));
  ASSERT_EQ(result->Getevents(), events);
  // Spectra normalised to their peaks: abundance = amount x peak height,
  // within the detector noise.
  double peak[3];
  // The stored spectra were normalised to their peaks, so a detector signal amount x dye equals
  // (amount x peak) x (dye / peak); the recovered abundance is amount x peak, 1.01 times amount
  // here.
  for (int i = 0; i < 3; ++i) peak[i] = *std::max_element(dyes[i].begin(), dyes[i].end());
  // Every 97th event samples all four populations across the 2000 without checking each one.
  for (int e = 0; e < events; e += 97)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(result->At(e, i), truth[e][i] * peak[i], 3.0) << e << "," << i;
  dialog->Release();

  // Plot the abundances.
  auto* plot = PlotWindow::Open(main->MdiArea(), result);
  ASSERT_TRUE(plot);
  plot->parentWidget()->showMaximized();
  plot->Control->xlist->item(1)->setCheckState(Qt::Checked);
  plot->Control->ylist->item(2)->setCheckState(Qt::Checked);
  // The short wait lets the chart redraw after the ticks before the screenshot is taken.
  QTest::qWait(20);
  Snapshot(main.get(), "decomposition-result");

  // "Delete checked" rewrites the database without the ticked spectra.
  dialog->SetData(mixed);
  dialog->List->item(0)->setCheckState(Qt::Checked);
  dialog->List->item(2)->setCheckState(Qt::Checked);
  dialog->DeleteChecked();
  EXPECT_EQ(dialog->List->count(), 1);
  dialog->Release();
  // A fresh database object reads what was written, confirming the deletion reached storage.
  TDBSpec db;
  ASSERT_EQ(db.Count(), 1);
  EXPECT_EQ(db.Name(0), "FITC");
}

TEST_F(SpectralWindowsTest, TheSpectraLibraryListsSearchesAndDraws) {
  testing::TempDir lib;
  // The names file alternates a display name with the file holding that dye's values.
  testing::WriteFile(lib.File("names"), "Alexa Fluor 488\na488.csv\nPE-Cy7\npecy7.csv\n");
  // Two wavelength/value pairs, excitation and emission, make two graphs; the PE-Cy7 file has one
  // pair and makes one.
  testing::WriteFile(lib.File("a488.csv"), "wl,ex,wl,em\n480,0.5,510,0.2\n490,1,520,1\n");
  testing::WriteFile(lib.File("pecy7.csv"), "wl,ex\n500,0.3\n");
  DyeLibraryWindow w(QString::fromStdString(lib.Path().string()));
  ASSERT_EQ(w.All->count(), 2);
  EXPECT_EQ(w.Used->count(), 2);
  // The surrounding spaces and the lower case still match "Alexa Fluor 488", and only that entry.
  w.SearchField->setText(" fluor ");
  ASSERT_EQ(w.Used->count(), 1);
  EXPECT_EQ(w.Used->item(0)->text(), "Alexa Fluor 488");
  w.Used->item(0)->setSelected(true);
  w.DrawSelected(w.Used);
  EXPECT_EQ(w.Chart->graphCount(), 2);  // excitation and emission
  w.All->item(1)->setSelected(true);
  w.DrawSelected(w.All);  // without "Multi" the chart starts again
  EXPECT_EQ(w.Chart->graphCount(), 1);
  w.Multi->setChecked(true);
  w.DrawSelected(w.Used);
  // With Multi checked the earlier single graph stays and Alexa Fluor 488 adds its two.
  EXPECT_EQ(w.Chart->graphCount(), 3);
  w.ClearButton->click();
  EXPECT_EQ(w.Chart->graphCount(), 0);
  // The note stays hidden while the library has entries.
  EXPECT_TRUE(w.Note->isHidden());

  // An empty library says where it is and how a spectrum is added.
  testing::TempDir none;
  // An empty folder has no names file, so the note shows that path and how a spectrum is added.
  DyeLibraryWindow empty(QString::fromStdString(none.Path().string()));
  EXPECT_EQ(empty.All->count(), 0);
  EXPECT_FALSE(empty.Note->isHidden());
  const std::string note = empty.Note->text().toStdString();
  EXPECT_NE(note.find("No spectra in " + none.File("names")), std::string::npos) << note;
  EXPECT_NE(note.find("Add a spectrum by putting its file in the folder"), std::string::npos) << note;
}

}  // namespace
}  // namespace vortalis
