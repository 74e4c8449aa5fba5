#pragma once
// What the two acquisition windows (MIF "Acquisition" and "Zavudida") share:
// the configuration controls and buttons, Start/Stop with the event and time
// limits, the 1000 ms rate timer, the raw-packet log and the hand-over of the
// link's notifications to the window thread.
//
// The link's command thread never touches a widget. Full (and, at an abort,
// partial) buffers go into a queue that the window drains in order, writing
// them to the log before they are handed back; the display event, the end of
// a stream, a reached limit and a device change each reach the window as a
// queued call with at most one of a kind pending. Charts are redrawn by a
// repaint timer at a steady rate whatever the event rate.
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/acquisition/acquisition_session.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vortalis {

class TDeviceWatcher;

inline constexpr const char* kLayoutChanged =
    "The new settings change the event layout: the recording ended before the change and can be saved.";

// How often the simulated box's list is looked at for plug events (tests
// make it shorter).
std::chrono::milliseconds DevicePollInterval();
void SetDevicePollInterval(std::chrono::milliseconds interval);

class AcquisitionWindow : public QDialog {
  Q_OBJECT
 public:
  ~AcquisitionWindow() override;

  TAcquisitionSession& Session() { return *fSession; }
  bool Running() const { return fRunning; }
  bool DataNotSaved() const { return fDataNotSaved; }
  bool DriverMissing() const { return !fSession->LinkStarted(); }
  // Events counted at the last timer tick (what "Counter" shows).
  std::int64_t EventCount() const { return fEventCount; }
  // Display events taken, and chart repaints done, since the window opened.
  std::int64_t DisplayedEvents() const { return fDisplayed; }
  std::int64_t Repaints() const { return fRepaints; }

  // The controls, for the window tests.
  QPushButton *readConfigButton, *writeConfigButton, *defaultConfigButton, *backgroundButton, *startButton,
      *saveButton, *resetLimitsButton;
  QRadioButton *edgeButton, *internalButton;
  QLineEdit *rateEdit, *integEdit, *maxNumEdit, *maxTimeEdit;
  QComboBox* unitBox;
  QCheckBox *backgroundSub, *maxNumOn, *maxTimeOn;
  QLabel *eventRateLabel, *timeLabel, *counterLabel;
  QTimer timer, repaintTimer;

  // Start or Stop, as the button does.
  void StartClicked();
  // "Save".
  virtual void SaveClicked() = 0;

 protected:
  AcquisitionWindow(std::shared_ptr<TiQSPTransport> transport, TAcquisitionKind kind, QWidget* parent);
  // Builds the shared controls into `grid` (two columns from row 0); returns
  // the next free row.
  int BuildConfigControls(QGridLayout* grid);
  // The form's last steps of creation, after the window's own controls.
  void Connect();

  // --- what each window does its own way ---
  virtual bool Recording() const = 0;
  virtual void ShowError() = 0;
  virtual void PrepareDisplay() = 0;                               // start routine, before the stream
  virtual void DisplayEvent(const std::vector<std::uint8_t>& p) = 0;  // one notified event
  virtual void Repaint() = 0;                                      // the charts, at the repaint rate
  virtual void TimerTick(std::int64_t counter) = 0;                // after the shared read-outs
  virtual void SaveFloat() = 0;                                    // what Save of an unsaved run does
  virtual void ConfigShown() {}
  virtual void NewRun() {}  // Start of a run with a fresh counter
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  // ZavudIda re-opens the device before each configuration operation.
  virtual void BeforeDeviceAction() {}

  virtual TRunSettings RunSettings() const;
  void ShowConfig();
  void WriteConfig(std::uint16_t memory);  // from the controls
  void ReadConfig(std::uint16_t memory);
  void SetDefaultConfig();
  bool BackgroundCalculation();
  virtual void ApplyTriggerRules();
  // Start routine / stop routine of the Parts.
  void StartRoutine();
  void StopRoutine();
  // Stop and start again with the new settings (trigger mode, background).
  void Restart();
  // Asks "Data are not saved. Save it?" and saves on the answer given.
  void AskToSave(bool okCancel);
  void ShowMessageText(const std::string& text);
  // The limits of this run, from their check boxes and edits.
  void TakeLimits();

  virtual void DeviceChanged();  // window thread
  void Terminate();
  void StreamEnded(std::int32_t status);
  void DrainBuffers();
  void TakeDisplay();
  void Tick();

  std::unique_ptr<TAcquisitionSession> fSession;
  TAcquisitionKind fKind;
  std::unique_ptr<TiQSPDisplaySlot> fDisplay;
  std::unique_ptr<TDeviceWatcher> fWatcher;
  bool fRunning = false, fDataNotSaved = false, fDirty = false;
  std::int64_t fEventCount = 0, fElapsedMs = 0;
  std::int64_t fmaxnum = 0, fmaxtime = 0;
  std::int64_t fDisplayed = 0, fRepaints = 0;
  std::vector<std::uint8_t> fPacket;

  // Filled by the link's thread, drained on the window's.
  struct THandOff {
    std::mutex lock;
    struct TFull {
      std::uint8_t* buffer;
      std::size_t bytes;
      bool partial;
    };
    std::deque<TFull> buffers;
    bool drainPending = false;
  };
  std::shared_ptr<THandOff> fHandOff;
  std::atomic<bool> fDevicePending{false}, fTerminatePending{false};
  std::int32_t fRunNumber = 0;
};

}  // namespace vortalis
