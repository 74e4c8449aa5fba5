#include "gui/acquisition/zavudida_window.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_save.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "gui/base/dialogs.h"
#include "gui/shell/main_window.h"

namespace vortalis {

namespace {
constexpr int kTracePoints = 1024;
constexpr int kBarCount = 6;
constexpr int kFirstBar = 32;     // parameter of the "FS" bar
constexpr int kTimeStamp = 38;    // the time stamp of the 38-channel layout
constexpr double kLowestBar = -200;
}  // namespace

ZavudIdaWindow::ZavudIdaWindow(std::shared_ptr<TiQSPTransport> transport, QWidget* parent)
    : AcquisitionWindow(std::move(transport), TAcquisitionKind::ZavudIda, parent) {
  setWindowTitle("Zavudida");
  auto* controls = new QGridLayout;
  int row = BuildConfigControls(controls);
  auto* mode = new QGroupBox("Mode");
  auto* modeLayout = new QHBoxLayout(mode);
  displayMode = new QRadioButton("Display");
  displayLogMode = new QRadioButton("Display&&Log");
  displayMode->setChecked(true);
  modeLayout->addWidget(displayMode);
  modeLayout->addWidget(displayLogMode);
  controls->addWidget(mode, row++, 0, 1, 2);
  timeResolution = new QLineEdit("0.1");
  controls->addWidget(new QLabel("Time Resolution"), row, 0);
  controls->addWidget(timeResolution, row++, 1);
  compatible = new QCheckBox("ZavudIda Compatible");
  compatible->setChecked(true);
  controls->addWidget(compatible, row++, 0, 1, 2);
  timeStampLabel = new QLabel("0");
  controls->addWidget(new QLabel("TimeStamp"), row, 0);
  controls->addWidget(timeStampLabel, row++, 1);
  controls->setRowStretch(row, 1);

  rateChart = new QCustomPlot;
  fTrace = rateChart->addGraph();
  fTrace->setPen(QPen(Qt::red));
  rateChart->yAxis->setRange(0, 1);
  fluoBar = new QSlider(Qt::Vertical);
  fluoBar->setMinimum(1);
  fluoBar->setMaximum(1000000);
  barChart = new QCustomPlot;
  fBars = new QCPBars(barChart->xAxis, barChart->yAxis);
  fBars->setBrush(QColor(0, 0, 200));
  QSharedPointer<QCPAxisTickerText> ticks(new QCPAxisTickerText);
  const char* names[kBarCount] = {"FS", "SS", "FL1", "FL2", "FL3", "FL4"};
  for (int i = 0; i < kBarCount; ++i) ticks->addTick(i, names[i]);
  barChart->xAxis->setTicker(ticks);
  barChart->xAxis->setRange(-0.5, kBarCount - 0.5);
  barChart->yAxis->setRange(0, 1091);
  scattBar = new QSlider(Qt::Vertical);
  scattBar->setMinimum(1);
  scattBar->setMaximum(1091);

  auto* charts = new QGridLayout;
  charts->addWidget(rateChart, 0, 0);
  charts->addWidget(fluoBar, 0, 1);
  charts->addWidget(barChart, 1, 0);
  charts->addWidget(scattBar, 1, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(charts, 1);
  resize(1000, 700);

  connect(fluoBar, &QSlider::valueChanged, this, [this](int v) {
    fManualMax = true;
    rateChart->yAxis->setRangeUpper(v);
    rateChart->replot();
  });
  connect(scattBar, &QSlider::valueChanged, this, [this](int v) {
    fManualMax = true;
    barChart->yAxis->setRangeUpper(v);
    barChart->replot();
  });
  connect(resetLimitsButton, &QPushButton::clicked, this, [this] {
    fManualMax = false;
    fDispMin1 = 0;
    fDispMax1 = 1;
  });
  connect(displayLogMode, &QRadioButton::toggled, this, [this](bool) { MainWindow::RunCommand([this] { ModeChanged(); }); });

  Connect();
  if (DriverMissing()) {
    ShowMessage(kiQSPLibraryMissing);
    return;
  }
  Session().Init();
  if (Session().error != 0) {
    ShowError();
    return;
  }
  ReadConfig(1);
  SetDefaultConfig();
  BeforeDeviceAction();
  WriteConfig(0);
  ShowError();
}

bool ZavudIdaWindow::Recording() const { return displayLogMode->isChecked(); }

void ZavudIdaWindow::ShowError() {
  if (DriverMissing()) {
    ShowMessage("Driver not Found!");
    return;
  }
  if (Session().error != 0) ShowMessage(Session().ErrorText());
}

void ZavudIdaWindow::ModeChanged() {
  if (!Running()) return;
  StopRoutine();
  Session().counter = 0;
  fElapsedMs = 0;
  fEventCount = 0;
  if (Recording()) {
    if (fDataNotSaved) AskToSave(true);
    Session().CreateLog();
    fDataNotSaved = true;
  } else {
    Session().CloseLog();
  }
  StartRoutine();
}

void ZavudIdaWindow::PrepareDisplay() {
  fValues.assign(static_cast<std::size_t>(Session().decoder ? Session().decoder->ParamCount() : 0), 0.0);
  fDispMin1 = 0;
  fDispMax1 = 1;
  QVector<double> x, h, tx, ty;
  for (int i = 0; i < kBarCount; ++i) {
    x << i;
    h << 0.5;
  }
  fBars->setData(x, h);
  const auto r = ParseDouble(timeResolution->text().toStdString());
  if (!r) throw std::invalid_argument("'" + timeResolution->text().toStdString() + "' is not a valid floating point value");
  fResolution = *r;
  fTraceIndex = 0;
  for (int i = 0; i < kTracePoints; ++i) {
    tx << i * fResolution;
    ty << 0;
  }
  fTrace->setData(tx, ty, true);
  rateChart->xAxis->setRange(0, (kTracePoints - 1) * fResolution);
}

void ZavudIdaWindow::DisplayEvent(const std::vector<std::uint8_t>& packet) {
  std::uint16_t header = 0;
  Session().decoder->Convert(packet, fValues, header);
  for (int i = 0; i < kBarCount && kFirstBar + i < static_cast<int>(fValues.size()); ++i) {
    const double v = fValues[static_cast<std::size_t>(kFirstBar + i)];
    if (v > fDispMax1) fDispMax1 = v;
    if (fDispMin1 > v) fDispMin1 = std::max(v, kLowestBar);
  }
}

void ZavudIdaWindow::Repaint() {
  QVector<double> x, h;
  for (int i = 0; i < kBarCount && kFirstBar + i < static_cast<int>(fValues.size()); ++i) {
    x << i;
    h << fValues[static_cast<std::size_t>(kFirstBar + i)];
  }
  fBars->setData(x, h, true);
  if (kTimeStamp < static_cast<int>(fValues.size()))
    timeStampLabel->setText(QString::fromStdString(FormatShortest(fValues[kTimeStamp])));
  if (!fManualMax) {
    const QSignalBlocker b(scattBar);
    scattBar->setMaximum(static_cast<int>(RoundHalfEven(fDispMax1)));
    scattBar->setValue(static_cast<int>(RoundHalfEven(fDispMax1)));
    barChart->yAxis->setRange(fDispMin1, fDispMax1);
  }
  barChart->replot(QCustomPlot::rpQueuedReplot);
  rateChart->replot(QCustomPlot::rpQueuedReplot);
}

void ZavudIdaWindow::TimerTick(std::int64_t counter) {
  const double rate =
      counter >= fEventCount ? static_cast<double>(counter - fEventCount) * 1000.0 / timer.interval() : 0.0;
  fTraceIndex = (fTraceIndex + 1) % kTracePoints;
  if (auto it = fTrace->data()->begin() + fTraceIndex; it < fTrace->data()->end()) it->value = rate;
  if (!fManualMax && rate > rateChart->yAxis->range().upper) rateChart->yAxis->setRangeUpper(rate * 1.1);
  eventRateLabel->setText(QString::number(RoundHalfEven(rate)));
  fEventCount = counter;
  counterLabel->setText(QString::number(fEventCount));
  timeLabel->setText(QString::number(fElapsedMs / timer.interval()));
  fDirty = true;
}

void ZavudIdaWindow::SaveClicked() { Save(compatible->isChecked()); }

void ZavudIdaWindow::Save(bool compatibleLayout) {
  if (Running()) {
    ShowMessage("Stop Zavudida before saving");
    return;
  }
  QString file = AskSaveFileName(this, "Save", QString(), "List Mode Files(*.LMD)");
  // Cancelled: the recording is still not saved, and closing asks again.
  if (file.isEmpty()) return;
  if (QFileInfo(file).suffix().isEmpty()) file += ".LMD";
  const TiQSPDecoder decoder = Session().LogDecoder();
  try {
    if (compatibleLayout) {
      const double r = ParseDouble(timeResolution->text().toStdString()).value_or(0.1);
      SaveDataInt(decoder, Session().LogPath(), file.toStdString(), fmaxnum, r);
    } else {
      SaveData(decoder, Session().LogPath(), file.toStdString(), fmaxnum);
    }
    fDataNotSaved = false;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

}  // namespace vortalis
