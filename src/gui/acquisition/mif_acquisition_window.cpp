/*
 * Shows the MIF acquisition window: a bar chart of the latest event's enabled channels, a
 * sliding-window scatter and histogram, and a mean/CV table. Display events go through
 * DisplayEvent, which decodes each packet into the enabled channels and appends them to the
 * sliding buffer fBuffers. The repaint timer calls Repaint, which reads fBuffers to redraw the
 * charts and the table. fLimits holds the extremes of each chart (0 bars, 1 scatter, 2 histogram)
 * and only grows until ResetLimits. The scatter points are drawn into an image on their own plot
 * layer, rebuilt by RenderScatter just before each scatter replot.
 */
#include "gui/acquisition/mif_acquisition_window.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <cmath>

#include "core/acquisition/iqsp_link.h"
#include "core/base/histogram.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "gui/base/dialogs.h"

namespace vortalis {

namespace {
// Starting value for the limits in fLimits, so the first std::min or std::max against it takes the
// value seen.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kHistogramBins = 128;
constexpr int kScatterDot = 3;  // pixels per point

// Indexed by channel number; only the slots that EnabledChannels marks true have names, and only
// those reach the choosers and the table.
const char* const kChannelNames[32] = {"FS", "SS", "", "", "", "", "FL1", "FL2", "FL3", "FL4", "FL5",
                                       "FL6", "", "", "", "", "", "", "", "", "", "",
                                       "", "", "", "", "", "", "", "", "", ""};
}  // namespace

// The sliding scatter's points as one image over the axis rectangle.
class SlidingScatterLayer : public QCPLayerable {
 public:
  // The window adds the "scatter" layer before building this object, so the object is placed on
  // that layer.
  explicit SlidingScatterLayer(QCustomPlot* plot) : QCPLayerable(plot, "scatter") {}
  QImage image;
  QPoint origin;

 protected:
  // Antialiasing off so the prebuilt image is copied pixel for pixel.
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setRenderHint(QPainter::Antialiasing, false);
  }
  // Points are clipped to the axis rectangle, the same area RenderScatter sized the image to.
  QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
  // RenderScatter leaves the image null when the axis rectangle is empty, so nothing is drawn
  // then.
  void draw(QCPPainter* painter) override {
    if (!image.isNull()) painter->drawImage(origin, image);
  }
};

// Built once on first call; channels 0, 1 and 6 to 11 are on, which gives eight enabled channels,
// matching the named slots of kChannelNames.
const std::array<bool, 32>& MifAcquisitionWindow::EnabledChannels() {
  static const std::array<bool, 32> mask = [] {
    std::array<bool, 32> m{};
    for (int i : {0, 1, 6, 7, 8, 9, 10, 11}) m[static_cast<std::size_t>(i)] = true;
    return m;
  }();
  return mask;
}

// All 32 slots, the empty names included, so a name's index is its channel number as SaveChannels
// gets it with fMask.
std::vector<std::string> MifAcquisitionWindow::ChannelNames() {
  return std::vector<std::string>(std::begin(kChannelNames), std::end(kChannelNames));
}

MifAcquisitionWindow::MifAcquisitionWindow(std::shared_ptr<TiQSPTransport> transport, QWidget* parent)
    : AcquisitionWindow(std::move(transport), TAcquisitionKind::Mif, parent), fScatterPlotter(200), fBuffers(8, 200) {
  setWindowTitle("Acquisition");
  auto* controls = new QGridLayout;
  // The window's own controls go in the rows below the shared ones.
  int row = BuildConfigControls(controls);
  boxCar = new QCheckBox("BoxCar");
  record = new QCheckBox("Record");
  controls->addWidget(boxCar, row, 0);
  controls->addWidget(record, row++, 1);
  statusShape = new QLabel;
  statusShape->setFixedSize(16, 16);
  statusLabel = new QLabel("Disconnected");
  errorLabel = new QLabel("Ok");
  errorLabel->setWordWrap(true);
  auto* status = new QHBoxLayout;
  status->addWidget(statusShape);
  status->addWidget(statusLabel);
  status->addStretch();
  controls->addLayout(status, row++, 0, 1, 2);
  controls->addWidget(errorLabel, row++, 0, 1, 2);
  bufferSize = new QSpinBox;
  bufferSize->setRange(20, 1000);
  bufferSize->setValue(200);
  controls->addWidget(new QLabel("Plot Buffer  Size"), row, 0);
  controls->addWidget(bufferSize, row++, 1);
  // The stretch after the last row keeps the controls packed at the top.
  controls->setRowStretch(row, 1);

  // FormCreate: the enabled channels and what shows them.
  const auto& enabled = EnabledChannels();
  fMask.assign(enabled.begin(), enabled.end());
  chooserY = new QComboBox;
  chooserX = new QComboBox;
  chooserHistogram = new QComboBox;
  statistics = new QTableWidget;
  QStringList names;
  // Names are taken in channel order, so a chooser index i is also column i of fBuffers and of
  // fSelected.
  for (std::size_t i = 0; i < enabled.size(); ++i)
    if (enabled[i]) names << kChannelNames[i];
  fEnabledCount = static_cast<int>(names.size());
  for (QComboBox* c : {chooserY, chooserX, chooserHistogram}) c->addItems(names);
  // The scatter defaults to the second enabled channel on Y against the first on X.
  chooserY->setCurrentIndex(1);
  chooserX->setCurrentIndex(0);
  chooserHistogram->setCurrentIndex(0);
  // Replaces the buffer built in the initialiser list with one sized from the mask (eight columns)
  // and the spin box.
  fBuffers = TSlidingBuffer(fEnabledCount, bufferSize->value());
  fScatterPlotter.SetBufferSize(bufferSize->value());

  // Row 0 holds the "Mean" and "CV" headers; row i+1 belongs to enabled channel i.
  statistics->setRowCount(fEnabledCount + 1);
  statistics->setColumnCount(3);
  statistics->horizontalHeader()->hide();
  statistics->verticalHeader()->hide();
  statistics->setItem(0, 1, new QTableWidgetItem("Mean"));
  statistics->setItem(0, 2, new QTableWidgetItem("CV"));
  for (int i = 0; i < fEnabledCount; ++i) {
    statistics->setItem(i + 1, 0, new QTableWidgetItem(names[i]));
    statistics->setItem(i + 1, 1, new QTableWidgetItem);
    statistics->setItem(i + 1, 2, new QTableWidgetItem);
  }
  statistics->resizeColumnsToContents();
  statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);

  barChart = new QCustomPlot;
  fBars = new QCPBars(barChart->xAxis, barChart->yAxis);
  fBars->setBrush(QColor(0, 0, 200));
  // Bars sit at x = 1..fEnabledCount, so the half-unit margin centres the first and last bar.
  barChart->xAxis->setRange(0.5, fEnabledCount + 0.5);
  barChart->yAxis->setRange(0, 588);
  QSharedPointer<QCPAxisTickerText> barTicks(new QCPAxisTickerText);
  for (int i = 0; i < fEnabledCount; ++i) barTicks->addTick(i + 1, names[i]);
  barChart->xAxis->setTicker(barTicks);

  scatterChart = new QCustomPlot;
  // The points layer goes directly above the grid layer, so the grid never covers them.
  scatterChart->addLayer("scatter", scatterChart->layer("grid"), QCustomPlot::limAbove);
  fScatterLayer = new SlidingScatterLayer(scatterChart);
  scatterChart->xAxis->setRange(32.5, 38.5);
  scatterChart->xAxis->setTickLabelRotation(90);
  scatterChart->yAxis->setRange(0, 1091);
  // The point image depends on the axis ranges, so it is rebuilt before every replot of the
  // scatter.
  connect(scatterChart, &QCustomPlot::beforeReplot, this, &MifAcquisitionWindow::RenderScatter);

  histogramChart = new QCustomPlot;
  fHistogramBars = new QCPBars(histogramChart->xAxis, histogramChart->yAxis);
  fHistogramBars->setBrush(QColor(200, 0, 0));
  fHistogramBars->setPen(Qt::NoPen);
  histogramChart->xAxis->setRange(0, 5);
  histogramChart->yAxis->setRange(0, 875);

  bufferSlider = new QSlider(Qt::Vertical);
  // The slider mirrors the spin box; signals are blocked so its first value does not call
  // SetBufferSize.
  bufferSlider->setRange(bufferSize->minimum(), bufferSize->maximum());
  {
    const QSignalBlocker b(bufferSlider);
    bufferSlider->setValue(bufferSize->value());
  }

  auto* choosers = new QHBoxLayout;
  choosers->addWidget(new QLabel("1"));
  choosers->addWidget(chooserY);
  choosers->addWidget(new QLabel("2"));
  choosers->addWidget(chooserX);
  choosers->addWidget(new QLabel("2"));
  choosers->addWidget(chooserHistogram);
  auto* charts = new QGridLayout;
  charts->addWidget(barChart, 0, 0);
  charts->addWidget(statistics, 0, 1, 1, 2);
  charts->addWidget(scatterChart, 1, 0);
  charts->addWidget(bufferSlider, 1, 1);
  charts->addWidget(histogramChart, 1, 2);
  charts->addLayout(choosers, 2, 0, 1, 3);
  charts->setColumnStretch(0, 3);
  charts->setColumnStretch(2, 2);
  charts->setRowStretch(1, 2);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(charts, 1);
  resize(1200, 760);

  connect(boxCar, &QCheckBox::toggled, this, [this](bool) { ApplyTriggerRules(); });
  // fSizeEcho makes the partner widget's echoed signal return early, so SetBufferSize runs once
  // for each change by the user.
  connect(bufferSlider, &QSlider::valueChanged, this, [this](int v) {
    if (fSizeEcho) return;
    fSizeEcho = true;
    bufferSize->setValue(v);
    fSizeEcho = false;
    SetBufferSize(v);
  });
  connect(bufferSize, &QSpinBox::valueChanged, this, [this](int v) {
    if (fSizeEcho) return;
    fSizeEcho = true;
    bufferSlider->setValue(v);
    fSizeEcho = false;
    SetBufferSize(v);
  });
  connect(resetLimitsButton, &QPushButton::clicked, this, &MifAcquisitionWindow::ResetLimits);
  for (QComboBox* c : {chooserY, chooserX, chooserHistogram})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { fDirty = true; });

  // The module's channel counts; connecting configures the box from the
  // default table, which sets them again.
  for (std::size_t w = iqsp_word::kChannelCounts; w < iqsp_word::kChannelCounts + 4; ++w) Session().table[w] = 16;
  SetStatus(false);
  Connect();
  // Without a started link there is no box to configure, so only the missing-library message is
  // shown.
  if (DriverMissing()) {
    ShowMessage(kiQSPLibraryMissing);
  } else {
    ConnectBox();
    ResetLimits();
  }
}

MifAcquisitionWindow::~MifAcquisitionWindow() = default;

// On disconnect the error text is left alone; ShowError sets it.
void MifAcquisitionWindow::SetStatus(bool connected) {
  fStatus = connected;
  statusShape->setStyleSheet(QString("background-color: %1; border-radius: 8px;").arg(connected ? "lime" : "red"));
  statusLabel->setText(connected ? "Connected" : "Disconnected");
  if (connected) errorLabel->setText("Ok");
}

// On a successful Init the box's memory 1 is read into the controls, the defaults are applied, and
// the result is written to memory 0. ShowError does nothing when Init left no error.
void MifAcquisitionWindow::ConnectBox() {
  Session().Init();
  if (Session().error == 0) {
    SetStatus(true);
    ReadConfig(1);
    SetDefaultConfig();
    WriteConfig(0);
  }
  ShowError();
}

void MifAcquisitionWindow::ShowError() {
  if (DriverMissing() || Session().error == 0) return;
  SetStatus(false);
  errorLabel->setText(QString::fromStdString(Session().ErrorText()));
}

// A running acquisition is stopped through the Start/Stop button path first; the box is then
// reconnected only if the status shows disconnected.
void MifAcquisitionWindow::DeviceChanged() {
  AcquisitionWindow::DeviceChanged();
  if (DriverMissing()) return;
  if (Running()) StartClicked();
  if (!fStatus) ConnectBox();
}

bool MifAcquisitionWindow::Recording() const { return record->isChecked(); }

TRunSettings MifAcquisitionWindow::RunSettings() const {
  TRunSettings s = AcquisitionWindow::RunSettings();
  s.boxCar = boxCar->isChecked();
  return s;
}

void MifAcquisitionWindow::ConfigShown() {
  const QSignalBlocker b(boxCar);
  // Signals are blocked so loading the configuration does not run ApplyTriggerRules through the
  // toggled signal.
  boxCar->setChecked(Session().table[iqsp_word::kWidthCompanion] != 0);
}

// Internal trigger disables BoxCar and enables the rate and integration edits. Edge trigger
// enables BoxCar, disables the rate edit, and allows the integration edit only while BoxCar is
// off.
void MifAcquisitionWindow::ApplyTriggerRules() {
  const bool internal = internalButton->isChecked();
  boxCar->setEnabled(!internal);
  rateEdit->setEnabled(internal);
  integEdit->setEnabled(internal || !boxCar->isChecked());
}

void MifAcquisitionWindow::ResetLimits() {
  // Every chart's limits go back to infinities, and the buffer's extremes are reset, so the axes
  // shrink to the data that comes next.
  fLimits.fill({kInf, -kInf, kInf, -kInf});
  fBuffers.SuperReset();
}

void MifAcquisitionWindow::SetBufferSize(int size) {
  fBuffers.SetBufSize(size);
  fScatterPlotter.SetBufferSize(size);
  fDirty = true;
  // While stopped no events arrive, so the charts are redrawn at once with the new window.
  if (!Running()) Repaint();
}

void MifAcquisitionWindow::PrepareDisplay() {
  // There are no values when no decoder exists; bars start at height 0.5 as placeholders until the
  // first event.
  fValues.assign(static_cast<std::size_t>(Session().decoder ? Session().decoder->ParamCount() : 0), 0.0);
  QVector<double> x, h;
  for (int i = 1; i <= fEnabledCount; ++i) {
    x << i;
    h << 0.5;
  }
  fBars->setData(x, h);
}

void MifAcquisitionWindow::DisplayEvent(const std::vector<std::uint8_t>& packet) {
  // Requires a decoder, which the shared start routine supplies before the stream.
  TiQSPDecoder& decoder = *Session().decoder;
  fValues.resize(static_cast<std::size_t>(decoder.ParamCount()));
  std::uint16_t header = 0;
  decoder.Convert(packet, fValues, header, fMask, fSelected);
  // Pads with zeros or cuts, so fBuffers always gets exactly fEnabledCount values.
  fSelected.resize(static_cast<std::size_t>(fEnabledCount), 0.0);
  fBuffers.Add(fSelected);
  for (double v : fSelected) {
    fLimits[0].minY = std::min(fLimits[0].minY, v);
    fLimits[0].maxY = std::max(fLimits[0].maxY, v);
  }
}

void MifAcquisitionWindow::Repaint() {
  // Bars: the latest event.
  if (!fSelected.empty()) {
    QVector<double> x, h;
    for (int i = 0; i < fEnabledCount; ++i) {
      x << i + 1;
      h << fSelected[static_cast<std::size_t>(i)];
    }
    fBars->setData(x, h, true);
    // The bar axis follows the extremes over all channels, and changes only once they differ.
    if (fLimits[0].minY < fLimits[0].maxY) barChart->yAxis->setRange(fLimits[0].minY, fLimits[0].maxY);
  }
  // A queued replot merges repeated requests into one redraw.
  barChart->replot(QCustomPlot::rpQueuedReplot);

  // Scatter: the sliding window within the extremes seen since the last reset.
  const int xi = chooserX->currentIndex(), yi = chooserY->currentIndex();
  // The scatter bounds take in the buffer's extremes since the last reset, and the plotter's own
  // range then sets the axes.
  if (xi >= 0 && yi >= 0 && fBuffers.Count() > 0) {
    TLimits& s = fLimits[1];
    s.minX = std::min(s.minX, fBuffers.SuperMin(xi));
    s.maxX = std::max(s.maxX, fBuffers.SuperMax(xi));
    s.minY = std::min(s.minY, fBuffers.SuperMin(yi));
    s.maxY = std::max(s.maxY, fBuffers.SuperMax(yi));
    fBuffers.GetData(xi, fX);
    fBuffers.GetData(yi, fY);
    fScatterPlotter.PlotData(fX, fY, s.minX, s.maxX, s.minY, s.maxY);
    if (fScatterPlotter.MaxX() > fScatterPlotter.MinX())
      scatterChart->xAxis->setRange(fScatterPlotter.MinX(), fScatterPlotter.MaxX());
    if (fScatterPlotter.MaxY() > fScatterPlotter.MinY())
      scatterChart->yAxis->setRange(fScatterPlotter.MinY(), fScatterPlotter.MaxY());
  }
  scatterChart->replot(QCustomPlot::rpQueuedReplot);

  // Histogram of the sliding window; its axes only grow until Reset Limits.
  const int hi = chooserHistogram->currentIndex();
  // Bar width falls back to 1 when the histogram step is 0, for example when every value is the
  // same.
  if (hi >= 0 && fBuffers.Count() > 0) {
    fBuffers.GetData(hi, fX);
    const Histogram histogram(fX, kHistogramBins);
    TLimits& l = fLimits[2];
    l.minX = std::min(l.minX, histogram.MinXValue());
    l.maxX = std::max(l.maxX, histogram.MaxXValue());
    l.minY = 0;
    l.maxY = std::max(l.maxY, histogram.MaxY());
    const auto xs = histogram.Xvalue();
    const auto ys = histogram.Yvalue();
    fHistogramBars->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()), true);
    fHistogramBars->setWidth(histogram.Step() > 0 ? histogram.Step() : 1);
    if (l.maxY > l.minY) histogramChart->yAxis->setRange(l.minY, l.maxY);
    if (l.maxX > l.minX) histogramChart->xAxis->setRange(l.minX, l.maxX);
  }
  histogramChart->replot(QCustomPlot::rpQueuedReplot);

  for (int i = 0; i < fEnabledCount; ++i) {
    // Rounded half-even to two decimals: a mean of 0.125 gives 12.5, which rounds to 12, and is
    // shown as 0.12.
    statistics->item(i + 1, 1)->setText(QString::fromStdString(FormatShortest(RoundHalfEven(fBuffers.GetMean(i) * 100) / 100.0)));
    statistics->item(i + 1, 2)->setText(QString::fromStdString(FormatShortest(RoundHalfEven(fBuffers.GetCV(i) * 100) / 100.0)));
  }
  statistics->resizeColumnsToContents();
}

// Paints each point as a 3×3 pixel block clipped to the image. With x range 0..100 and width 201,
// x = 50 maps to pixel 100. The maximum y maps to row 0 because the image rows run downward.
void MifAcquisitionWindow::RenderScatter() {
  QCPAxisRect* rect = scatterChart->axisRect();
  const QRect r = rect->rect();
  if (r.width() <= 0 || r.height() <= 0) {
    fScatterLayer->image = QImage();
    return;
  }
  QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  const QCPRange xr = scatterChart->xAxis->range(), yr = scatterChart->yAxis->range();
  const int w = r.width(), h = r.height(), half = kScatterDot / 2;
  for (const auto& p : fScatterPlotter.Points()) {
    const int cx = static_cast<int>(std::lround((p.x - xr.lower) / xr.size() * (w - 1)));
    const int cy = h - 1 - static_cast<int>(std::lround((p.y - yr.lower) / yr.size() * (h - 1)));
    // The colour's low byte is red, the next byte green, and the third blue.
    const QRgb c = qRgb(p.color & 0xFF, (p.color >> 8) & 0xFF, (p.color >> 16) & 0xFF);
    for (int yy = std::max(0, cy - half); yy <= std::min(h - 1, cy + half); ++yy) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
      for (int xx = std::max(0, cx - half); xx <= std::min(w - 1, cx + half); ++xx) line[xx] = c;
    }
  }
  fScatterLayer->image = img;
  fScatterLayer->origin = r.topLeft();
}

void MifAcquisitionWindow::TimerTick(std::int64_t counter) {
  // The rate is the increase since the last tick: from 1200 to 1500 it shows 300. A counter below
  // the last one, as after a restart, leaves both the rate and the count unchanged.
  if (counter >= fEventCount) {
    eventRateLabel->setText(QString::number(counter - fEventCount));
    fEventCount = counter;
  }
  counterLabel->setText(QString::number(fEventCount));
  // Elapsed time is shown in whole seconds.
  timeLabel->setText(QString::number(fElapsedMs / 1000));
}

void MifAcquisitionWindow::SaveClicked() {
  if (!fDataNotSaved) {
    ShowMessage("Nothing to save");
    return;
  }
  if (Running()) {
    ShowMessage("Stop Acquisition before saving");
    return;
  }
  QString file = AskSaveFileName(this, "Save", QString(), "List Mode Files(*.FCS)");
  if (file.isEmpty()) return;
  // ".FCS" is added only when the chosen name has no suffix.
  if (QFileInfo(file).suffix().isEmpty()) file += ".FCS";
  const TiQSPDecoder decoder = Session().LogDecoder();
  try {
    // The channels are written from the session's log file, not from the display buffers, with
    // fmaxnum passed along.
    SaveChannels(decoder, Session().LogPath(), file.toStdString(), fMask, ChannelNames(), fmaxnum);
  } catch (const std::exception& e) {
    // On failure the data stay marked unsaved, so Save can be tried again.
    ShowMessage(e.what());
    return;
  }
  fDataNotSaved = false;
}

}  // namespace vortalis
