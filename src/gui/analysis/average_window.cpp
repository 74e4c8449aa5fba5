#include "gui/analysis/average_window.h"

#include <qcustomplot.h>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/analysis/average.h"
#include "core/analysis/dye_spectra_store.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"
#include "core/data/data_list.h"
#include "core/data/transforms.h"
#include "gui/analysis/spectrum_name_dialog.h"
#include "gui/base/colors.h"
#include "gui/base/dialogs.h"
#include "gui/plots/range_slider.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

int WholeNumber(const QLineEdit* edit) {
  const auto v = ParseInteger(edit->text().toStdString());
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid integer value");
  return static_cast<int>(*v);
}

}  // namespace

AverageWindow::AverageWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Average");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* menu = new QMenuBar(this);
  QMenu* average = menu->addMenu("Average");
  average->addAction("Save", this, [this] { MainWindow::RunCommand([this] { Save(); }); });
  layout->setMenuBar(menu);

  auto* top = new QHBoxLayout;
  SpectrumButton = new QPushButton("Save as Spectrum", this);
  top->addWidget(SpectrumButton);
  top->addStretch();
  layout->addLayout(top);

  Chart = new QCustomPlot(this);
  Chart->setBackground(Qt::white);
  Chart->legend->setVisible(false);
  Chart->plotLayout()->insertRow(0);
  Chart->plotLayout()->addElement(0, 0, new QCPTextElement(Chart, ""));
  Chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  layout->addWidget(Chart, 1);

  auto* bottom = new QHBoxLayout;
  Series = new QComboBox(this);
  Start = new QLineEdit("0", this);
  Stop = new QLineEdit("0", this);
  for (QLineEdit* e : {Start, Stop}) e->setMaximumWidth(70);
  CutButton = new QPushButton("Cut", this);
  PhQ = new QCheckBox("32 ch", this);
  bottom->addWidget(Series, 1);
  bottom->addWidget(Start);
  bottom->addWidget(Stop);
  bottom->addWidget(CutButton);
  bottom->addWidget(PhQ);
  layout->addLayout(bottom);
  Ranger = new RangeSlider(this);
  Ranger->setToolTip("Press and hold shift to move both sliders");
  layout->addWidget(Ranger);

  NameDialog = new SpectrumNameDialog(this);

  connect(SpectrumButton, &QPushButton::clicked, this, [this] { MainWindow::RunCommand([this] { SaveAsSpectrum(); }); });
  connect(CutButton, &QPushButton::clicked, this, [this] { MainWindow::RunCommand([this] { Cut(); }); });
  connect(PhQ, &QCheckBox::toggled, this, [this] {
    for (int i = 0; i < static_cast<int>(fdata.size()); ++i) Redraw(i);
  });
  connect(Ranger, &RangeSlider::minPosChanged, this, [this](int v) {
    Start->setText(QString::number(v));
    SliderMoved();
  });
  connect(Ranger, &RangeSlider::maxPosChanged, this, [this](int v) {
    Stop->setText(QString::number(v));
    SliderMoved();
  });
  connect(Series, &QComboBox::currentIndexChanged, this, [this] { SetUpSlider(); });
  for (QLineEdit* e : {Start, Stop}) connect(e, &QLineEdit::editingFinished, this, [this] { EditsChanged(); });
}

AverageWindow::~AverageWindow() = default;

AverageWindow* AverageWindow::Open(QMdiArea* area, const std::shared_ptr<TData>& data) {
  auto* window = new AverageWindow;
  QMdiSubWindow* sub = area->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(386, 474);
  window->Add(data);
  sub->show();
  return window;
}

int AverageWindow::Selected() const { return Series->currentIndex(); }

void AverageWindow::Add(const std::shared_ptr<TData>& data) {
  if (!data) return;
  TShown s;
  s.data = data;
  std::string why;
  s.source = AverageSource(data, DataList(), why);
  s.stop = data->Getevents() - 1;
  s.line = Chart->addGraph();
  s.line->setName(QString::fromStdString(data->GetFullName()));
  s.line->setPen(QPen(ToQColor(data->GetNativeColor()), 1.5));
  s.errors = new QCPErrorBars(Chart->xAxis, Chart->yAxis);
  s.errors->setDataPlottable(s.line);
  s.errors->setPen(QPen(Qt::red, 2));
  s.errors->setWhiskerWidth(8);
  fdata.push_back(s);
  if (auto* title = qobject_cast<QCPTextElement*>(Chart->plotLayout()->element(0, 0)))
    title->setText(QString::fromStdString(data->GetFullName()) + " Events : " + QString::number(data->Getevents()) +
                   (data->Compensate ? QString::fromStdString(why.empty() ? "\ncompensated" : "\n" + why) : QString()));
  {
    const QSignalBlocker quiet(Series);
    Series->addItem(QString::fromStdString(data->GetFullName()));
    Series->setCurrentIndex(Series->count() - 1);
  }
  SetUpSlider();
  Redraw(static_cast<int>(fdata.size()) - 1);
}

void AverageWindow::SetUpSlider() {
  const int i = Selected();
  if (i < 0 || i >= static_cast<int>(fdata.size())) return;
  const TShown& s = fdata[static_cast<std::size_t>(i)];
  fSettingUp = true;
  // A slider needs Min < Max: one event still gets the range 0..1.
  Ranger->SetMax(std::max(s.data->Getevents() - 1, 1));
  Ranger->SetMaxPosition(s.stop);
  Ranger->SetMinPosition(s.start);
  Start->setText(QString::number(Ranger->MinPosition()));
  Stop->setText(QString::number(Ranger->MaxPosition()));
  fSettingUp = false;
}

void AverageWindow::SliderMoved() {
  if (fSettingUp) return;
  const int i = Selected();
  if (i < 0 || i >= static_cast<int>(fdata.size())) return;
  fdata[static_cast<std::size_t>(i)].start = Ranger->MinPosition();
  fdata[static_cast<std::size_t>(i)].stop = Ranger->MaxPosition();
  Redraw(i);
}

void AverageWindow::EditsChanged() {
  const auto a = ParseInteger(Start->text().toStdString()), b = ParseInteger(Stop->text().toStdString());
  if (!a || !b) return;  // "Cut" says what is wrong with the text
  Ranger->SetMaxPosition(static_cast<int>(std::clamp<long long>(*b, Ranger->Min(), Ranger->Max())));
  Ranger->SetMinPosition(static_cast<int>(std::clamp<long long>(*a, Ranger->Min(), Ranger->Max())));
}

void AverageWindow::Redraw(int i) {
  if (i < 0 || i >= static_cast<int>(fdata.size())) return;
  TShown& s = fdata[static_cast<std::size_t>(i)];
  std::vector<double> dev;
  const std::vector<double> mean = s.source->Average(dev, s.start, s.stop);
  const std::vector<double> x = AverageAxis(static_cast<int>(mean.size()), PhQ->isChecked());
  QVector<double> xs, ys, es;
  for (std::size_t k = 0; k < x.size() && k < mean.size(); ++k) {
    xs << x[k];
    ys << mean[k];
    es << (k < dev.size() ? dev[k] : 0.0);
  }
  s.line->setData(xs, ys, true);
  s.errors->setData(es);
  Chart->rescaleAxes();
  Chart->replot();
}

void AverageWindow::Cut() {
  if (fdata.empty()) return;
  const int start = WholeNumber(Start), stop = WholeNumber(Stop);
  auto part = CutPart(fdata.front().data, start, stop, DataList());
  if (!part) return;
  DataList().Add(part);
  part->Announce();
}

void AverageWindow::Save() {
  const QString file = AskSaveFileName(this, "Save", QString(), "Text (*.txt);;All files (*)");
  if (file.isEmpty()) return;
  std::vector<TAverageSeries> series;
  for (const TShown& s : fdata) {
    TAverageSeries line{s.line->name().toStdString(), {}, {}};
    for (auto it = s.line->data()->constBegin(); it != s.line->data()->constEnd(); ++it) {
      line.x.push_back(it->key);
      line.y.push_back(it->value);
    }
    TAverageSeries errors{"", line.x, line.y};
    series.push_back(std::move(line));
    series.push_back(std::move(errors));
  }
  const std::string text = AverageFileText(series);
  WriteFileAtomically(file.toStdString(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void AverageWindow::SaveAsSpectrum() {
  if (fdata.empty() || ExecDialog(*NameDialog) != QDialog::Accepted) return;
  std::vector<double> values;
  const QCPGraph* first = fdata.front().line;
  for (auto it = first->data()->constBegin(); it != first->data()->constEnd(); ++it) values.push_back(it->value);
  TDBSpec db;
  db.Add(SpectrumName(NameDialog->Name->text().toStdString()),
         SpectrumValues(std::move(values), NameDialog->Normalize->isChecked()));
  db.Save();
}

}  // namespace vortalis
