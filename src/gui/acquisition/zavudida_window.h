#pragma once
// The ZavudIda acquisition window ("Zavudida"): six detector bars for the
// latest event, an event-rate trace, Display or Display&Log runs, and saving
// in the float or the "ZavudIda Compatible" integer layout.
#include "gui/acquisition/acquisition_window.h"

class QCustomPlot;
class QCPBars;
class QCPGraph;
class QSlider;

namespace vortalis {

class ZavudIdaWindow : public AcquisitionWindow {
  Q_OBJECT
 public:
  explicit ZavudIdaWindow(std::shared_ptr<TiQSPTransport> transport, QWidget* parent = nullptr);

  void SaveClicked() override;

  QRadioButton *displayMode, *displayLogMode;
  QLineEdit* timeResolution;
  QCheckBox* compatible;
  QLabel* timeStampLabel;
  QCustomPlot *rateChart, *barChart;
  QSlider *fluoBar, *scattBar;

 protected:
  bool Recording() const override;
  void ShowError() override;
  void PrepareDisplay() override;
  void DisplayEvent(const std::vector<std::uint8_t>& packet) override;
  void Repaint() override;
  void TimerTick(std::int64_t counter) override;
  void SaveFloat() override { Save(false); }
  void BeforeDeviceAction() override { Session().Init(); }

 private:
  void Save(bool compatibleLayout);
  void ModeChanged();

  QCPBars* fBars = nullptr;
  QCPGraph* fTrace = nullptr;
  std::vector<double> fValues;
  double fDispMin1 = 0, fDispMax1 = 1;
  double fResolution = 0.1;
  int fTraceIndex = 0;
  bool fManualMax = false;
};

}  // namespace vortalis
