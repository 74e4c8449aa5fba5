#pragma once
// The MIF acquisition window ("Acquisition"): a bar per enabled channel, a
// live scatter of two chosen channels over the most recent events (points
// fading with age, drawn as one image), a 128-bin histogram of a third, the
// mean and CV of every channel, a connection indicator that follows device
// plug events, and an FCS file with one parameter per enabled channel.
#include <array>
#include <limits>

#include "core/plots/sliding_buffer.h"
#include "gui/acquisition/acquisition_window.h"

class QCustomPlot;
class QCPBars;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace vortalis {

class SlidingScatterLayer;

class MifAcquisitionWindow : public AcquisitionWindow {
  Q_OBJECT
 public:
  // A null transport is the missing-library path.
  explicit MifAcquisitionWindow(std::shared_ptr<TiQSPTransport> transport, QWidget* parent = nullptr);
  ~MifAcquisitionWindow() override;

  void SaveClicked() override;
  bool Connected() const { return fStatus; }
  const TSlidingBuffer& Buffers() const { return fBuffers; }
  const TSlidingScatterPlotter& ScatterPlotter() const { return fScatterPlotter; }
  // The histogram's axis maximum (it never shrinks between resets).
  double HistogramMaxY() const { return fLimits[2].maxY; }

  QCheckBox *boxCar, *record;
  QLabel *statusShape, *statusLabel, *errorLabel;
  QSpinBox* bufferSize;
  QSlider* bufferSlider;
  QComboBox *chooserY, *chooserX, *chooserHistogram;
  QTableWidget* statistics;
  QCustomPlot *barChart, *scatterChart, *histogramChart;

  // The mask over parameters 32 ... 63 and the names of its channels.
  static const std::array<bool, 32>& EnabledChannels();
  static std::vector<std::string> ChannelNames();

 protected:
  bool Recording() const override;
  void ShowError() override;
  void PrepareDisplay() override;
  void DisplayEvent(const std::vector<std::uint8_t>& packet) override;
  void Repaint() override;
  void TimerTick(std::int64_t counter) override;
  void SaveFloat() override { SaveClicked(); }
  void ConfigShown() override;
  void NewRun() override { fBuffers.Reset(); }
  TRunSettings RunSettings() const override;
  void ApplyTriggerRules() override;
  void DeviceChanged() override;

 private:
  struct TLimits {
    double minX, maxX, minY, maxY;
  };
  void SetStatus(bool connected);
  void ConnectBox();
  void ResetLimits();
  void SetBufferSize(int size);
  void RenderScatter();

  bool fStatus = false;
  std::vector<bool> fMask;
  int fEnabledCount = 0;
  TSlidingScatterPlotter fScatterPlotter;
  TSlidingBuffer fBuffers;
  std::array<TLimits, 3> fLimits{};  // bars, scatter, histogram
  std::vector<double> fValues, fSelected, fX, fY;
  QCPBars *fBars = nullptr, *fHistogramBars = nullptr;
  SlidingScatterLayer* fScatterLayer = nullptr;
  bool fSizeEcho = false;
};

}  // namespace vortalis
