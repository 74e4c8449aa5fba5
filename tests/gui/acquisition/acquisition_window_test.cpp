// The acquisition windows driven offscreen against the simulated iQSP box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPointer>
#include <QTest>
#include <fstream>

#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_save.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/fcs/fcs_reader.h"
#include "gui/acquisition/mif_acquisition_window.h"
#include "gui/acquisition/zavudida_window.h"
#include "gui/base/dialogs.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::MessageCapture;
using testing::ScopedUserFolder;
using testing::TempDir;

std::shared_ptr<TiQSPSimulator> Box() {
  TiQSPSimulator::TOptions o;
  o.realTime = true;
  o.edgeRateHz = 20000;
  return std::make_shared<TiQSPSimulator>(o);
}

// Closes the window as the user does and frees it at once, so that the next
// window starts the link afresh.
template <class W>
void Close(W*& w) {
  QPointer<AcquisitionWindow> p(w);
  w->close();
  delete p.data();
  w = nullptr;
}

// The real events among the first `maxPackets` packets of a log (all when 0),
// decoded with the mask, as a save must write them.
std::vector<std::vector<float>> Decoded(const TiQSPDecoder& decoder, const std::string& log,
                                        const std::vector<bool>& mask, std::int64_t maxPackets) {
  std::ifstream in(log, std::ios::binary);
  std::vector<std::uint8_t> packet(static_cast<std::size_t>(decoder.PacketLength()));
  std::vector<double> all(static_cast<std::size_t>(decoder.ParamCount())), chosen;
  std::vector<std::vector<float>> rows;
  for (std::int64_t n = 0; (maxPackets == 0 || n < maxPackets) &&
                           in.read(reinterpret_cast<char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
       ++n) {
    std::uint16_t header = 0;
    decoder.Convert(packet, all, header, mask, chosen);
    if (TiQSPDecoder::IsRealEvent(header)) rows.emplace_back(chosen.begin(), chosen.end());
  }
  return rows;
}

class AcquisitionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDevicePollInterval(std::chrono::milliseconds(50)); }
  // A test that stopped early leaves no window (and no link) to the next.
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* w = qobject_cast<AcquisitionWindow*>(widget)) Close(w);
  }
  ScopedUserFolder home;
  TempDir out;
  MessageCapture messages{TAnswer::No};
  DialogAnswers answers;
  std::shared_ptr<TiQSPSimulator> box = Box();
};

TEST_F(AcquisitionWindowTest, MifRecordingStopsAtItsEventLimitAndSavesWhatWasDecoded) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  ASSERT_TRUE(w->Connected());
  EXPECT_EQ(w->statusLabel->text(), "Connected");
  EXPECT_EQ(w->windowTitle(), "Acquisition");
  w->record->setChecked(true);
  w->maxNumOn->setChecked(true);
  w->maxNumEdit->setText("5000");
  w->startButton->click();
  ASSERT_TRUE(w->Running());
  EXPECT_EQ(w->startButton->text(), "Stop");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Running(); }, 15000));
  EXPECT_EQ(w->startButton->text(), "Start");
  EXPECT_EQ(w->counterLabel->text(), "5000");
  EXPECT_GT(w->DisplayedEvents(), 0);
  EXPECT_GT(w->Buffers().Count(), 0);

  // The raw packets went to the per-user folder.
  const std::string log = home.Dir().File("Buffer.log");
  ASSERT_EQ(w->Session().LogPath(), log);
  const TiQSPDecoder decoder = *w->Session().decoder;
  ASSERT_GE(std::filesystem::file_size(log), 5000u * decoder.PacketLength());

  const std::string fcs = out.File("run.fcs");
  answers.files.push_back({QString::fromStdString(fcs)});
  w->saveButton->click();
  EXPECT_FALSE(w->DataNotSaved());
  const auto& enabled = MifAcquisitionWindow::EnabledChannels();
  const std::vector<bool> mask(enabled.begin(), enabled.end());
  const auto want = Decoded(decoder, log, mask, 5000);
  TFCStream stream(fcs);
  const TDataSet& d = *stream.dataset.at(0);
  EXPECT_EQ(d.versionText, "3.2");
  ASSERT_EQ(d.GetEventCount(), static_cast<std::int64_t>(want.size()));
  ASSERT_GT(want.size(), 0u);
  ASSERT_EQ(static_cast<std::size_t>(d.ParCount()), want[0].size());
  EXPECT_EQ(d.Text.GetValue("$P1N"), "FS");
  EXPECT_EQ(d.Text.GetValue("$P2N"), "SS");
  for (std::size_t e = 0; e < want.size(); e += 97)
    for (std::size_t p = 0; p < want[e].size(); ++p) ASSERT_EQ(d.data.Get(e, p), want[e][p]) << e << "," << p;

  // Saved: nothing more to save.
  w->saveButton->click();
  EXPECT_EQ(messages.Messages().back(), "Nothing to save");
  Close(w);
}

TEST_F(AcquisitionWindowTest, TimeLimitStopsARecordingAndStartingOverAsksToSave) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  w->record->setChecked(true);
  w->maxTimeOn->setChecked(true);
  w->maxTimeEdit->setText("1");
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Running(); }, 10000));
  EXPECT_EQ(w->timeLabel->text(), "1");
  EXPECT_GT(w->EventCount(), 0);

  // Starting again over the unsaved recording asks first (answered No).
  w->maxTimeOn->setChecked(false);
  w->startButton->click();
  ASSERT_EQ(messages.Questions().size(), 1u);
  EXPECT_EQ(messages.Questions()[0], "Data are not saved. Save it?");
  // Saving while running is refused.
  w->saveButton->click();
  EXPECT_EQ(messages.Messages().back(), "Stop Acquisition before saving");
  w->startButton->click();
  EXPECT_FALSE(w->Running());
  Close(w);
  // Closing with the recording unsaved asks again.
  EXPECT_EQ(messages.Questions().size(), 2u);
}

TEST_F(AcquisitionWindowTest, ZavudIdaSavesBothLayouts) {
  auto* w = new ZavudIdaWindow(box);
  w->show();
  EXPECT_EQ(w->windowTitle(), "Zavudida");
  EXPECT_TRUE(messages.Messages().empty());
  w->displayLogMode->setChecked(true);
  w->maxNumOn->setChecked(true);
  w->maxNumEdit->setText("3000");
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Running(); }, 15000));
  EXPECT_EQ(w->counterLabel->text(), "3000");
  const TiQSPDecoder decoder = *w->Session().decoder;
  const std::vector<bool> mask(8, true);  // parameters 32 ... 39
  const auto want = Decoded(decoder, w->Session().LogPath(), mask, 0);
  ASSERT_GE(want.size(), 3000u);

  // A cancelled save dialog leaves the recording unsaved: closing would ask.
  answers.files.push_back({});
  w->saveButton->click();
  EXPECT_TRUE(w->DataNotSaved());

  // "ZavudIda Compatible": 16-bit channels and a 32-bit time.
  const std::string lmd = out.File("run.LMD");
  answers.files.push_back({QString::fromStdString(lmd)});
  ASSERT_TRUE(w->compatible->isChecked());
  w->saveButton->click();
  {
    TFCStream stream(lmd);
    const TDataSet& d = *stream.dataset.at(0);
    ASSERT_EQ(d.GetEventCount(), 3000);
    EXPECT_EQ(d.Text.GetValue("$DATATYPE"), "I");
    EXPECT_EQ(d.Text.GetValue("$P1N"), "FS Log");
    EXPECT_EQ(d.Text.GetValue("$P7N"), "Time");
    // The file's own integers: event e's FS channel by the channel rule.
    const std::string file = testing::ReadFile(lmd);
    const std::size_t data = static_cast<std::size_t>(std::stoll(file.substr(26, 8)));
    constexpr std::size_t kEventBytes = 6 * 2 + 4 + 2;
    for (std::size_t e : {0u, 1u, 2999u}) {
      for (std::size_t p = 0; p < 6; ++p) {
        const std::size_t at = data + e * kEventBytes + 2 * p;
        const int channel = static_cast<std::uint8_t>(file[at]) | (static_cast<std::uint8_t>(file[at + 1]) << 8);
        EXPECT_EQ(channel, ZavudIdaChannel(want[e][p], 2240, 10, true)) << e << "," << p;
      }
    }
  }
  // The float layout.
  const std::string fcs = out.File("run-float.LMD");
  answers.files.push_back({QString::fromStdString(fcs)});
  w->compatible->setChecked(false);
  w->saveButton->click();
  {
    TFCStream stream(fcs);
    const TDataSet& d = *stream.dataset.at(0);
    ASSERT_EQ(d.GetEventCount(), 3000);
    EXPECT_EQ(d.Text.GetValue("$P3N"), "FL1");
    for (std::size_t e = 0; e < 3000; e += 101)
      for (std::size_t p = 0; p < 8; ++p) ASSERT_EQ(d.data.Get(e, p), want[e][p]) << e << "," << p;
  }
  EXPECT_FALSE(w->DataNotSaved());
  Close(w);
  EXPECT_TRUE(messages.Questions().empty());  // saved, nothing to ask
}

TEST_F(AcquisitionWindowTest, InjectedDataErrorStopsTheRunAndShowsItsText) {
  TiQSPFaultPlan fault;
  fault.kind = TiQSPFault::BadChecksum;
  fault.dataReport = 40;
  {
    box->SetFault(fault);
    auto* w = new MifAcquisitionWindow(box);
    w->show();
    w->startButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Running(); }, 10000))
        << w->Session().counter << " " << w->errorLabel->text().toStdString() << " " << box->EventsDelivered();
    EXPECT_EQ(w->errorLabel->text(), "Data Read Failed, Invalid Checksum Returned by iQSP");
    EXPECT_EQ(w->statusLabel->text(), "Disconnected");
    EXPECT_EQ(w->startButton->text(), "Start");
    Close(w);
  }
  {
    box->SetFault(fault);
    auto* z = new ZavudIdaWindow(box);
    z->show();
    z->startButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !z->Running(); }, 10000));
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages().back(), "Data Read Failed, Invalid Checksum Returned by iQSP");
    Close(z);
  }
}

TEST_F(AcquisitionWindowTest, ConfigurationButtonsTalkToTheBox) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  // Created from the default table: edge trigger, 1000 Hz, 15 uS, BoxCar.
  EXPECT_TRUE(w->edgeButton->isChecked());
  EXPECT_EQ(w->rateEdit->text(), "1000");
  EXPECT_EQ(w->integEdit->text(), "15");
  EXPECT_TRUE(w->boxCar->isChecked());
  EXPECT_FALSE(w->integEdit->isEnabled());  // Edge with BoxCar
  w->boxCar->click();
  EXPECT_TRUE(w->integEdit->isEnabled());
  w->integEdit->setText("50");
  w->unitBox->setCurrentText("nS");
  w->writeConfigButton->click();
  const TiQSPConfigTable stored = box->Memory(1);
  EXPECT_EQ(ConfigDWord(stored, iqsp_word::kIntegrationTime), 5u);
  EXPECT_EQ(stored[iqsp_word::kEventWidth], 0);
  w->defaultConfigButton->click();  // shown only, nothing sent
  EXPECT_EQ(w->integEdit->text(), "15000");  // 1500 ticks in nS
  EXPECT_EQ(box->Memory(1), stored);
  w->readConfigButton->click();
  EXPECT_EQ(w->integEdit->text(), "50");
  EXPECT_FALSE(w->boxCar->isChecked());
  w->backgroundButton->click();
  EXPECT_EQ(w->statusLabel->text(), "Connected");

  // A NAK of the background calculation shows in the error label.
  TiQSPFaultPlan nak;
  nak.kind = TiQSPFault::Nak;
  nak.opcode = iqsp_wire::kOpBackground;
  box->SetFault(nak);
  w->backgroundButton->click();
  EXPECT_EQ(w->statusLabel->text(), "Disconnected");
  EXPECT_EQ(w->errorLabel->text(), "iQSP NAKed Control Operation, Invalid Command");
  EXPECT_TRUE(messages.Messages().empty());  // the MIF window shows no message box
  Close(w);
}

TEST_F(AcquisitionWindowTest, UnplugStopsTheRunAndPlugReconnects) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->DisplayedEvents() > 10; }, 10000));
  box->Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Running(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->statusLabel->text() == "Disconnected"; }, 5000));
  EXPECT_FALSE(w->Connected());
  EXPECT_NE(w->errorLabel->text(), "Ok");
  // The plug event of the unplug tries to connect, and finds no box.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w->errorLabel->text() == "iQSP Initialization Failed, iQSP Not Detected"; }, 5000))
      << w->errorLabel->text().toStdString();
  box->Replug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Connected(); }, 5000)) << w->errorLabel->text().toStdString();
  EXPECT_EQ(w->statusLabel->text(), "Connected");
  EXPECT_EQ(w->errorLabel->text(), "Ok");
  // And runs again.
  w->startButton->click();
  EXPECT_TRUE(w->Running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Session().counter > 0; }, 5000));
  w->startButton->click();
  Close(w);
}

TEST_F(AcquisitionWindowTest, MissingLibrarySaysSoAndEveryDeviceActionSaysDriverNotFound) {
  auto* w = new MifAcquisitionWindow(nullptr);
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0], kiQSPLibraryMissing);
  EXPECT_TRUE(w->DriverMissing());
  w->startButton->click();
  EXPECT_EQ(messages.Messages().back(), "Driver not Found!");
  EXPECT_FALSE(w->Running());
  Close(w);

  auto* z = new ZavudIdaWindow(nullptr);
  EXPECT_EQ(messages.Messages().back(), kiQSPLibraryMissing);
  const std::size_t before = messages.Messages().size();
  for (QPushButton* b : {z->startButton, z->writeConfigButton}) {
    b->click();
    EXPECT_EQ(messages.Messages().back(), "Driver not Found!");
  }
  EXPECT_EQ(messages.Messages().size(), before + 2);
  Close(z);
}

TEST_F(AcquisitionWindowTest, ClosingDuringARecordingStopsItAndOffersTheSave) {
  MessageCapture yes(TAnswer::Yes);
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  w->record->setChecked(true);
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Session().counter > 2000; }, 10000));
  const std::string fcs = out.File("closing.FCS");
  answers.files.push_back({QString::fromStdString(fcs)});
  const TiQSPDecoder decoder = TiQSPDecoder::FromConfig(w->Session().table, true);
  QPointer<AcquisitionWindow> p(w);
  w->close();
  ASSERT_EQ(yes.Questions().size(), 1u);
  EXPECT_EQ(yes.Questions()[0], "Data are not saved. Save it?");
  EXPECT_TRUE(yes.Messages().empty());  // no "Stop Acquisition before saving"
  const std::int64_t counted = w->EventCount();
  delete p.data();
  // Every event counted reached the log and the file.
  EXPECT_EQ(TFCStream(fcs).dataset.at(0)->GetEventCount(), counted);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(home.Dir().File("Buffer.log"))),
            counted * decoder.PacketLength());
}

TEST_F(AcquisitionWindowTest, SettingChangesRestartTheRunAndTheLogKeepsOneLayout) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  ASSERT_TRUE(w->boxCar->isChecked());  // event widths on with the edge trigger
  w->record->setChecked(true);
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Session().counter > 1000; }, 10000));
  const int edgeLayout = w->Session().decoder->PacketLength();

  // Background subtraction: written to the box, counter and log carry on.
  w->backgroundSub->click();
  EXPECT_TRUE(w->Running());
  EXPECT_EQ(box->Memory(0)[iqsp_word::kBackground], w->backgroundSub->isChecked() ? 4 : 0);
  const std::int64_t before = w->Session().counter;
  EXPECT_GT(before, 1000);  // not reset
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Session().counter > before + 500; }, 10000));
  EXPECT_TRUE(w->Session().LogOpen());

  // The internal trigger has no event widths: another packet layout, so the
  // recording ends at the change and the run goes on.
  EXPECT_FALSE(w->rateEdit->isEnabled());
  w->rateEdit->setText("5000");
  w->internalButton->click();
  EXPECT_TRUE(w->Running());
  EXPECT_TRUE(w->rateEdit->isEnabled());
  EXPECT_FALSE(w->boxCar->isEnabled());
  EXPECT_EQ(box->Memory(0)[iqsp_word::kTriggerMode], 1);
  EXPECT_EQ(ConfigDWord(box->Memory(0), iqsp_word::kTriggerPeriods), 20000u);
  EXPECT_NE(w->Session().decoder->PacketLength(), edgeLayout);
  EXPECT_EQ(messages.Messages().back(), kLayoutChanged);
  EXPECT_FALSE(w->Session().LogOpen());
  const auto recorded = static_cast<std::int64_t>(std::filesystem::file_size(w->Session().LogPath()));
  ASSERT_EQ(recorded % edgeLayout, 0);
  const std::int64_t counted = w->Session().counter;
  QTest::qWait(100);
  EXPECT_GT(w->Session().counter, counted);
  w->startButton->click();
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(w->Session().LogPath())), recorded);

  // The recording saves in its own layout: every packet an event of it.
  const std::string fcs = out.File("edge.FCS");
  answers.files.push_back({QString::fromStdString(fcs)});
  w->saveButton->click();
  const auto& enabled = MifAcquisitionWindow::EnabledChannels();
  const std::vector<bool> mask(enabled.begin(), enabled.end());
  const auto want = Decoded(w->Session().LogDecoder(), w->Session().LogPath(), mask, 0);
  EXPECT_EQ(TFCStream(fcs).dataset.at(0)->GetEventCount(), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(static_cast<std::int64_t>(want.size()), recorded / edgeLayout);
  Close(w);
}

TEST_F(AcquisitionWindowTest, HistogramScaleOnlyGrowsUntilResetLimits) {
  auto* w = new MifAcquisitionWindow(box);
  w->show();
  w->bufferSize->setValue(1000);
  EXPECT_EQ(w->bufferSlider->value(), 1000);
  w->startButton->click();
  double highest = w->HistogramMaxY();  // -infinity until the first redraw
  for (int i = 0; i < 10; ++i) {
    QTest::qWait(60);
    EXPECT_GE(w->HistogramMaxY(), highest);
    highest = w->HistogramMaxY();
  }
  EXPECT_GT(highest, 0);
  highest = w->HistogramMaxY();
  w->bufferSlider->setValue(20);  // fewer events per histogram: lower bins
  EXPECT_EQ(w->bufferSize->value(), 20);
  EXPECT_EQ(w->Buffers().BufSize(), 20);
  QTest::qWait(200);
  EXPECT_GE(w->HistogramMaxY(), highest);
  w->resetLimitsButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->HistogramMaxY() > 0; }, 5000));
  EXPECT_LE(w->HistogramMaxY(), 20);
  w->startButton->click();
  Close(w);
}

TEST_F(AcquisitionWindowTest, ZavudIdaRateThatIsNoNumberFailsTheStartWithItsMessage) {
  auto* z = new ZavudIdaWindow(box);
  z->show();
  z->internalButton->click();
  z->rateEdit->setText("fast");
  z->startButton->click();
  EXPECT_FALSE(z->Running());
  ASSERT_FALSE(messages.Messages().empty());
  EXPECT_EQ(messages.Messages().back(), "'fast' is not a valid floating point value");
  // In Display mode a limit does not stop the run.
  z->rateEdit->setText("20000");
  z->maxNumOn->setChecked(true);
  z->maxNumEdit->setText("10");
  z->startButton->click();
  ASSERT_TRUE(z->Running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return z->timeLabel->text() == "2"; }, 5000));
  EXPECT_TRUE(z->Running());
  EXPECT_NE(z->eventRateLabel->text(), "0");
  z->startButton->click();
  EXPECT_EQ(z->counterLabel->text(), "10");  // the limit still caps what Stop shows
  Close(z);
}

// A new user's way: the simulated box from the environment, the menu entry,
// a run watched live, saved, and opened in the data list.
class AcquisitionCommandTest : public testing::MainWindowTest {};

TEST_F(AcquisitionCommandTest, SimulatedRunFromTheMenuSavesAFileTheDataListOpens) {
  testing::ScopedEnv simulate("VORTALIS_IQSP", "simulate");
  MessageCapture messages(TAnswer::No);
  DialogAnswers answers;
  TempDir out;
  QAction* entry = main->Entry("Acquisition");
  ASSERT_TRUE(entry && entry->isEnabled() && entry->isVisible());
  EXPECT_FALSE(main->Entry("Zavudida")->isVisible());
  entry->trigger();
  auto* w = main->findChild<MifAcquisitionWindow*>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isModal());
  entry->trigger();  // one instance
  EXPECT_EQ(main->findChildren<MifAcquisitionWindow*>().size(), 1);
  ASSERT_TRUE(w->Connected());

  w->record->setChecked(true);
  w->bufferSize->setValue(500);
  w->chooserX->setCurrentIndex(0);
  w->chooserY->setCurrentIndex(1);
  w->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Repaints() > 20 && w->timeLabel->text().toInt() >= 2; }, 15000));
  EXPECT_EQ(w->Buffers().BufSize(), 500);
  testing::Snapshot(w, "acquisition_running");
  w->startButton->click();
  EXPECT_FALSE(w->Running());
  const std::string fcs = out.File("sample.FCS");
  answers.files.push_back({QString::fromStdString(fcs)});
  w->saveButton->click();
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front();
  testing::Snapshot(w, "acquisition_stopped");
  AcquisitionWindow* closing = w;
  Close(closing);

  main->OpenFiles({QString::fromStdString(fcs)});
  ASSERT_EQ(DataList().Count(), 1);
  EXPECT_GT(DataList().Items().front()->Getevents(), 0);

  main->Entry("Zavudida")->trigger();
  auto* z = main->findChild<ZavudIdaWindow*>();
  ASSERT_NE(z, nullptr);
  z->startButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return z->timeLabel->text().toInt() >= 2; }, 10000));
  testing::Snapshot(z, "zavudida_running");
  z->startButton->click();
  AcquisitionWindow* closingZ = z;
  Close(closingZ);
}

}  // namespace
}  // namespace vortalis
