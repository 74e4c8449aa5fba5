#include "gui/acquisition/acquisition_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

#include "core/acquisition/device_watch.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "gui/shell/main_window.h"

namespace vortalis {

namespace {
constexpr int kTimerMs = 1000;
constexpr int kRepaintMs = 50;  // 20 redraws a second at most

std::chrono::milliseconds& DevicePollIntervalRef() {
  static std::chrono::milliseconds interval{1000};
  return interval;
}

// A limit edit's whole number, 0 when it is none.
std::int64_t LimitValue(const QLineEdit* edit) {
  const auto n = ParseInteger(edit->text().toStdString());
  return n ? *n : 0;
}
}  // namespace

AcquisitionWindow::AcquisitionWindow(std::shared_ptr<TiQSPTransport> transport, TAcquisitionKind kind,
                                     QWidget* parent)
    : QDialog(parent), fKind(kind), fHandOff(std::make_shared<THandOff>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  fSession = std::make_unique<TAcquisitionSession>(transport);
  fDisplay = std::make_unique<TiQSPDisplaySlot>(
      [this] { QMetaObject::invokeMethod(this, &AcquisitionWindow::TakeDisplay, Qt::QueuedConnection); });
  timer.setInterval(kTimerMs);
  repaintTimer.setInterval(kRepaintMs);
  connect(&timer, &QTimer::timeout, this, &AcquisitionWindow::Tick);
  connect(&repaintTimer, &QTimer::timeout, this, [this] {
    if (!fDirty) return;
    fDirty = false;
    ++fRepaints;
    Repaint();
  });
}

AcquisitionWindow::~AcquisitionWindow() {
  fWatcher.reset();
  timer.stop();
  repaintTimer.stop();
  // The stream ends before the buffers, the counter and the slot it uses go;
  // what it had received still reaches the log.
  fSession->Abort();
  DrainBuffers();
  fSession->CloseLog();
}

int AcquisitionWindow::BuildConfigControls(QGridLayout* grid) {
  int row = 0;
  readConfigButton = new QPushButton("Read Config");
  writeConfigButton = new QPushButton("Write_Config");
  defaultConfigButton = new QPushButton("Set Default Config");
  grid->addWidget(readConfigButton, row, 0);
  grid->addWidget(writeConfigButton, row++, 1);
  grid->addWidget(defaultConfigButton, row++, 0, 1, 2);

  auto* trigger = new QGroupBox("TriggerMode");
  auto* triggerLayout = new QHBoxLayout(trigger);
  edgeButton = new QRadioButton("Edge");
  internalButton = new QRadioButton("Internal");
  edgeButton->setChecked(true);
  triggerLayout->addWidget(edgeButton);
  triggerLayout->addWidget(internalButton);
  grid->addWidget(trigger, row++, 0, 1, 2);

  rateEdit = new QLineEdit;
  grid->addWidget(new QLabel(" Rate Hz"), row, 0);
  grid->addWidget(rateEdit, row++, 1);
  integEdit = new QLineEdit;
  unitBox = new QComboBox;
  unitBox->addItems({"mS", "uS", "nS"});
  unitBox->setCurrentText("uS");
  auto* integ = new QHBoxLayout;
  integ->addWidget(integEdit);
  integ->addWidget(unitBox);
  grid->addWidget(new QLabel("IntegTime"), row, 0);
  grid->addLayout(integ, row++, 1);

  backgroundSub = new QCheckBox("Background subtraction");
  backgroundButton = new QPushButton("Background Calculation");
  grid->addWidget(backgroundSub, row, 0);
  grid->addWidget(backgroundButton, row++, 1);

  maxNumOn = new QCheckBox("Max Number of Events");
  maxNumEdit = new QLineEdit;
  maxNumEdit->setEnabled(false);
  maxTimeOn = new QCheckBox("Max Time (S)");
  maxTimeEdit = new QLineEdit;
  maxTimeEdit->setEnabled(false);
  grid->addWidget(maxNumOn, row, 0);
  grid->addWidget(maxNumEdit, row++, 1);
  grid->addWidget(maxTimeOn, row, 0);
  grid->addWidget(maxTimeEdit, row++, 1);

  eventRateLabel = new QLabel("0");
  timeLabel = new QLabel("0");
  counterLabel = new QLabel("0");
  grid->addWidget(new QLabel("Event Rate"), row, 0);
  grid->addWidget(eventRateLabel, row++, 1);
  grid->addWidget(new QLabel("Time"), row, 0);
  grid->addWidget(timeLabel, row++, 1);
  grid->addWidget(new QLabel("Counter"), row, 0);
  grid->addWidget(counterLabel, row++, 1);

  startButton = new QPushButton("Start");
  saveButton = new QPushButton("Save");
  resetLimitsButton = new QPushButton("Reset Limits");
  grid->addWidget(startButton, row, 0);
  grid->addWidget(saveButton, row++, 1);
  grid->addWidget(resetLimitsButton, row++, 0, 1, 2);
  return row;
}

void AcquisitionWindow::Connect() {
  // Every action shows what went wrong once (a rate that is no number, a
  // log that cannot be written) and the window goes on.
  const auto on = [this](auto* sender, auto signal, std::function<void()> action) {
    connect(sender, signal, this, [action = std::move(action)] { MainWindow::RunCommand(action); });
  };
  connect(maxNumOn, &QCheckBox::toggled, maxNumEdit, &QWidget::setEnabled);
  connect(maxTimeOn, &QCheckBox::toggled, maxTimeEdit, &QWidget::setEnabled);
  on(readConfigButton, &QPushButton::clicked, [this] {
    if (!fRunning) ReadConfig(1);
  });
  on(writeConfigButton, &QPushButton::clicked, [this] {
    if (fRunning) return;
    BeforeDeviceAction();
    WriteConfig(1);
    ShowError();
  });
  on(defaultConfigButton, &QPushButton::clicked, [this] { SetDefaultConfig(); });
  on(backgroundButton, &QPushButton::clicked, [this] {
    if (!fRunning) BackgroundCalculation();
  });
  on(startButton, &QPushButton::clicked, [this] { StartClicked(); });
  on(saveButton, &QPushButton::clicked, [this] { SaveClicked(); });
  on(edgeButton, &QRadioButton::toggled, [this] {
    ApplyTriggerRules();
    if (fRunning) Restart();
  });
  on(backgroundSub, &QCheckBox::toggled, [this] {
    if (fRunning) Restart();
  });
  ApplyTriggerRules();

  // Device plug events: the simulated box is watched by asking it for its
  // list, a real one through udev.
  const auto transport = fSession->Transport();
  if (fSession->LinkStarted()) {
    const bool simulated = std::dynamic_pointer_cast<TiQSPSimulator>(transport) != nullptr;
    fWatcher = std::make_unique<TDeviceWatcher>(
        EnumerateBoxes(transport),
        [this] {
          if (!fDevicePending.exchange(true))
            QMetaObject::invokeMethod(this, &AcquisitionWindow::DeviceChanged, Qt::QueuedConnection);
        },
        !simulated, DevicePollInterval());
  }
}

std::chrono::milliseconds DevicePollInterval() { return DevicePollIntervalRef(); }
void SetDevicePollInterval(std::chrono::milliseconds interval) { DevicePollIntervalRef() = interval; }

TRunSettings AcquisitionWindow::RunSettings() const {
  TRunSettings s;
  s.internalTrigger = internalButton->isChecked();
  s.rateHz = rateEdit->text().trimmed().toStdString();
  s.integTime = integEdit->text().trimmed().toStdString();
  s.unit = unitBox->currentText().toStdString();
  s.background = backgroundSub->isChecked();
  return s;
}

void AcquisitionWindow::ShowConfig() {
  const TRunSettings s = ShowConfiguration(fSession->table, unitBox->currentText().toStdString());
  const QSignalBlocker b1(edgeButton), b2(internalButton), b3(backgroundSub);
  (s.internalTrigger ? internalButton : edgeButton)->setChecked(true);
  rateEdit->setText(QString::fromStdString(s.rateHz));
  integEdit->setText(QString::fromStdString(s.integTime));
  backgroundSub->setChecked(s.background);
  ConfigShown();
  ApplyTriggerRules();
}

void AcquisitionWindow::WriteConfig(std::uint16_t memory) {
  if (DriverMissing()) return;
  ApplyRunSettings(fSession->table, RunSettings(), fKind);
  fSession->WriteConfig(memory);
}

void AcquisitionWindow::ReadConfig(std::uint16_t memory) {
  if (DriverMissing()) return;
  BeforeDeviceAction();
  if (fSession->ReadConfig(memory)) ShowConfig();
}

void AcquisitionWindow::SetDefaultConfig() {
  LoadDefaultConfigTable(fSession->table, false);
  ShowConfig();
}

bool AcquisitionWindow::BackgroundCalculation() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  fSession->error = 0;
  BeforeDeviceAction();
  WriteConfig(0);
  ShowError();
  fSession->Init();
  if (!fSession->RunBackground()) {
    // Shown before the next Init clears it: a failed calculation is not a
    // success.
    ShowError();
    return false;
  }
  ReadConfig(0);
  ShowError();
  fSession->Init();
  ReadConfig(0);
  return fSession->error == 0;
}

void AcquisitionWindow::TakeLimits() {
  fmaxnum = maxNumOn->isChecked() ? LimitValue(maxNumEdit) : 0;
  fmaxtime = maxTimeOn->isChecked() ? LimitValue(maxTimeEdit) * 1000 : 0;
  if (fmaxnum < 0) fmaxnum = 0;
  if (fmaxtime < 0) fmaxtime = 0;
}

void AcquisitionWindow::StartClicked() {
  if (DriverMissing()) {
    ShowMessageText("Driver not Found!");
    return;
  }
  if (fRunning) {
    StopRoutine();
    const std::int64_t counter = fSession->counter;
    fEventCount = fmaxnum > 0 && fmaxnum < counter ? fmaxnum : counter;
    counterLabel->setText(QString::number(fEventCount));
    fSession->CloseLog();
    return;
  }
  fSession->counter = 0;
  fElapsedMs = 0;
  fEventCount = 0;
  TakeLimits();
  if (Recording()) {
    if (fDataNotSaved) AskToSave(false);
    fSession->CreateLog();
    fDataNotSaved = true;
  }
  NewRun();
  StartRoutine();
}

void AcquisitionWindow::StartRoutine() {
  BeforeDeviceAction();
  WriteConfig(0);
  ShowError();
  if (fSession->error != 0) return;
  fSession->BuildDecoder();
  PrepareDisplay();
  const bool buffered = Recording();
  const std::int32_t run = ++fRunNumber;
  std::weak_ptr<THandOff> handOff = fHandOff;
  auto callback = [this, handOff, run](std::int32_t status, std::uint8_t* buffer, std::size_t bytes) {
    const auto h = handOff.lock();
    if (!h) return;
    if (buffer) {
      std::lock_guard l(h->lock);
      // A partial buffer (status -1) comes while the window thread waits in
      // the abort; it is drained afterwards, in order, and not handed back.
      h->buffers.push_back({buffer, bytes, status != 0});
      if (!h->drainPending) {
        h->drainPending = true;
        QMetaObject::invokeMethod(this, &AcquisitionWindow::DrainBuffers, Qt::QueuedConnection);
      }
      return;
    }
    if (status != 0) QMetaObject::invokeMethod(this, [this, run, status] {
      if (run == fRunNumber) StreamEnded(status);
    }, Qt::QueuedConnection);
  };
  fSession->StartData(buffered, fDisplay.get(), callback);
  if (fSession->error != 0) {
    ShowError();
    return;
  }
  fRunning = true;
  startButton->setText("Stop");
  timer.start();
  repaintTimer.start();
}

void AcquisitionWindow::StopRoutine() {
  timer.stop();
  // Not running from here on, so that the buffers drained below stay out of
  // the link's queue: the next start queues both afresh.
  fRunning = false;
  fSession->Abort();
  DrainBuffers();
  repaintTimer.stop();
  if (fDirty) {
    fDirty = false;
    Repaint();
  }
  startButton->setText("Start");
}

namespace {
bool SameLayout(const TiQSPDecoder& a, const TiQSPDecoder& b) {
  for (int g = 0; g < 4; ++g)
    if (a.Nc(g) != b.Nc(g)) return false;
  return a.BlockTrailer() == b.BlockTrailer() && a.TimeStamp() == b.TimeStamp() && a.EventWidth() == b.EventWidth() &&
         a.SecondsPerTick() == b.SecondsPerTick();
}
}  // namespace

void AcquisitionWindow::Restart() {
  StopRoutine();
  StartRoutine();
  // A log holds packets of one layout only (the save decodes it with one
  // decoder): when the new settings change the layout, the recording ends
  // before the first packet of the new one is written.
  if (fSession->LogOpen() && fSession->decoder && !SameLayout(fSession->LogDecoder(), *fSession->decoder)) {
    fSession->CloseLog();
    ShowMessageText(kLayoutChanged);
  }
}

void AcquisitionWindow::DrainBuffers() {
  std::deque<THandOff::TFull> buffers;
  {
    std::lock_guard l(fHandOff->lock);
    buffers.swap(fHandOff->buffers);
    fHandOff->drainPending = false;
  }
  for (const auto& [buffer, bytes, partial] : buffers) {
    try {
      fSession->WriteLog(buffer, bytes);
    } catch (const std::exception& e) {
      // A log that cannot be written ends the recording, said once.
      fSession->CloseLog();
      ShowMessageText(e.what());
    }
    if (!partial && fRunning) fSession->Requeue(buffer);
  }
}

void AcquisitionWindow::TakeDisplay() {
  int words = 0;
  if (!fDisplay->Take(fPacket, words) || !fRunning || !fSession->decoder) return;
  if (fPacket.size() < static_cast<std::size_t>(fSession->decoder->PacketLength())) return;
  ++fDisplayed;
  DisplayEvent(fPacket);
  fDirty = true;
}

void AcquisitionWindow::Tick() {
  const std::int64_t counter = fSession->counter;
  fElapsedMs += timer.interval();
  TimerTick(counter);
  if (Recording() && fRunning &&
      ((fmaxtime > 0 && fElapsedMs >= fmaxtime) || (fmaxnum > 0 && counter >= fmaxnum))) {
    if (!fTerminatePending.exchange(true))
      QMetaObject::invokeMethod(this, &AcquisitionWindow::Terminate, Qt::QueuedConnection);
  }
}

void AcquisitionWindow::Terminate() {
  fTerminatePending = false;
  if (fRunning) StartClicked();
}

void AcquisitionWindow::StreamEnded(std::int32_t status) {
  fSession->error = status;
  if (fRunning) {
    StopRoutine();
    const std::int64_t counter = fSession->counter;
    fEventCount = fmaxnum > 0 && fmaxnum < counter ? fmaxnum : counter;
    counterLabel->setText(QString::number(fEventCount));
    fSession->CloseLog();
  }
  ShowError();
  startButton->setText("Start");
}

void AcquisitionWindow::DeviceChanged() { fDevicePending = false; }

void AcquisitionWindow::reject() { close(); }

void AcquisitionWindow::closeEvent(QCloseEvent* event) {
  // A run in progress is stopped as the Stop button does, so that its log is
  // complete and can still be saved below.
  if (fRunning) StartClicked();
  fWatcher.reset();
  if (!DriverMissing()) {
    fSession->table[iqsp_word::kWriteZero] = 0;
    BeforeDeviceAction();
    WriteConfig(0);
  }
  if (fDataNotSaved) AskToSave(false);
  QDialog::closeEvent(event);
}

void AcquisitionWindow::AskToSave(bool okCancel) {
  const TAnswer a = AskQuestion("Data are not saved. Save it?", okCancel);
  if (a == TAnswer::Yes || a == TAnswer::Ok) SaveFloat();
}

void AcquisitionWindow::ShowMessageText(const std::string& text) { ShowMessage(text); }

void AcquisitionWindow::ApplyTriggerRules() {
  const bool internal = internalButton->isChecked();
  rateEdit->setEnabled(internal);
  integEdit->setEnabled(internal);
}

}  // namespace vortalis
