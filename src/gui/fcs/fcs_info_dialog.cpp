#include "gui/fcs/fcs_info_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/messages.h"
#include "core/base/text_codec.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_text.h"

namespace vortalis {

FcsInfoDialog::FcsInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("View");
  resize(760, 620);
  DataSet = new QComboBox;
  RawHeader = new QTableWidget(0, 2);
  RawHeader->setHorizontalHeaderLabels({"Keyword", "Value"});
  Parameters = new QTableWidget(0, 0);
  for (QTableWidget* t : {RawHeader, Parameters}) t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* labels = new QFormLayout;
  for (auto [label, caption] : {std::pair{&Mode, "Mode"},
                                {&Sample, "Sample"},
                                {&Cyt, "Cyt"},
                                {&Inst, "Inst"},
                                {&Date, "Date"},
                                {&Operator, "Operator"},
                                {&Events, "Events"}}) {
    *label = new QLabel;
    (*label)->setObjectName(caption);
    (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labels->addRow(QString(caption) + ":", *label);
  }
  auto* top = new QHBoxLayout;
  auto* pick = new QFormLayout;
  pick->addRow("Data Set", DataSet);
  top->addLayout(pick);
  top->addLayout(labels);
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(RawHeader);
  splitter->addWidget(Parameters);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(splitter);
  connect(DataSet, &QComboBox::currentIndexChanged, this, &FcsInfoDialog::ShowDataSet);
}

FcsInfoDialog::~FcsInfoDialog() = default;

FcsInfoDialog& FcsInfoDialog::Instance(QWidget* parent) {
  static QPointer<FcsInfoDialog> instance;
  if (!instance) instance = new FcsInfoDialog(parent);
  return *instance;
}

void FcsInfoDialog::ShowFile(const QString& fileName, int datasetNumber) {
  show();
  fStream.reset();
  TFCSReadOptions options;
  options.loadData = false;
  std::unique_ptr<TFCStream> stream;
  try {
    stream = std::make_unique<TFCStream>(fileName.toStdString(), options);
  } catch (const EFCSBadFile&) {
    // The reader has logged what was wrong and where.
    hide();
    ShowMessage("File " + fileName.toStdString() + " seems to be bad!");
    return;
  }
  fStream = std::move(stream);
  const bool old = DataSet->blockSignals(true);
  DataSet->clear();
  for (int i = 1; i <= fStream->Count(); ++i) DataSet->addItem(QString::number(i));
  DataSet->blockSignals(old);
  if (fStream->Count() == 0) {
    fStream.reset();
    return;
  }
  const int index = std::clamp(datasetNumber, 0, fStream->Count() - 1);
  DataSet->setCurrentIndex(index);
  ShowDataSet(index);
  raise();
}

void FcsInfoDialog::ShowDataSet(int index) {
  if (!fStream || index < 0 || index >= fStream->Count()) return;
  const TText& text = fStream->dataset[index]->Text;
  const auto& pairs = text.Pairs();
  RawHeader->setRowCount(static_cast<int>(pairs.size()));
  for (int r = 0; r < static_cast<int>(pairs.size()); ++r) {
    RawHeader->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(pairs[r].first)));
    RawHeader->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(pairs[r].second)));
  }
  const std::string mode = text.GetValue("$MODE");
  Mode->setText(mode == "C" ? "Correlation" : mode == "L" ? "List" : mode == "U" ? "Histogram" : "");
  Sample->setText(QString::fromStdString(text.GetValue("$SAMPLE")));
  Cyt->setText(QString::fromStdString(text.GetValue("$CYT")));
  Inst->setText(QString::fromStdString(text.GetValue("$INST")));
  Date->setText(QString::fromStdString(text.GetValue("$DATE")));
  Operator->setText(QString::fromStdString(text.GetValue("$OP")));
  Events->setText(QString::fromStdString(Trim(text.GetValue("$TOT"))));

  const auto suffixes = text.ParOfParNames();
  const int parCount = text.ParameterCount();
  Parameters->setColumnCount(static_cast<int>(suffixes.size()));
  Parameters->setRowCount(parCount);
  QStringList headers;
  for (const auto& s : suffixes) headers << QString::fromStdString(s);
  Parameters->setHorizontalHeaderLabels(headers);
  for (int p = 1; p <= parCount; ++p)
    for (int c = 0; c < static_cast<int>(suffixes.size()); ++c)
      Parameters->setItem(p - 1, c, new QTableWidgetItem(QString::fromStdString(text.ParOfParValue(p, suffixes[c]))));
  RawHeader->resizeColumnsToContents();
  Parameters->resizeColumnsToContents();
}

}  // namespace vortalis
