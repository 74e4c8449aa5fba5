#include "gui/shell/small_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/number_text.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"

namespace vortalis {

QListWidget* MakeChannelCheckList(const QStringList& names, QWidget* parent) {
  auto* list = new QListWidget(parent);
  for (const QString& n : names) {
    auto* item = new QListWidgetItem(n, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  return list;
}

std::vector<int> TickedRows(const QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
  return rows;
}

CsvOptionsDialog::CsvOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Save As TXT options");
  auto* box = new QGroupBox("Values");
  auto* boxLayout = new QVBoxLayout(box);
  asIs = new QRadioButton("as is");
  scale1023 = new QRadioButton("scale 0..1023");
  asIs->setChecked(true);
  boxLayout->addWidget(asIs);
  boxLayout->addWidget(scale1023);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addWidget(OkCancelButtons(this));
}

bool CsvOptionsDialog::ScaleTo1023() const { return scale1023->isChecked(); }

DiscriminationLevelDialog::DiscriminationLevelDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Discrimination Level");
  level = new QLineEdit("0");
  auto* form = new QFormLayout;
  form->addRow("Delete all cases with max intensity below : ", level);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancelButtons(this));
}

std::optional<double> DiscriminationLevelDialog::Level() const { return ParseDouble(level->text().toStdString()); }

ChannelListDialog::ChannelListDialog(const QStringList& channels, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Parameters");
  list = MakeChannelCheckList(channels, this);
  tip = new QComboBox;
  tip->addItem("");
  tip->addItems(channels);
  auto* invert = new QPushButton("Invert");
  connect(invert, &QPushButton::clicked, this, &ChannelListDialog::Invert);
  connect(tip, &QComboBox::currentIndexChanged, this, [this](int k) {
    if (k >= 1 && k - 1 < list->count()) list->item(k - 1)->setCheckState(Qt::Checked);
  });
  connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int k = tip->currentIndex();
    if (k >= 1 && list->row(item) == k - 1 && item->checkState() != Qt::Checked) tip->setCurrentIndex(0);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("TIP"));
  row->addWidget(tip);
  row->addWidget(invert);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addLayout(row);
  layout->addWidget(OkCancelButtons(this));
}

void ChannelListDialog::Invert() {
  for (int i = 0; i < list->count(); ++i) {
    auto* item = list->item(i);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

SelectChannelsDialog::SelectChannelsDialog(const QStringList& channels, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select channels");
  list = MakeChannelCheckList(channels, this);
  const auto& s = Settings();
  for (int i = 0; i < list->count(); ++i)
    if (s.ReadBool("SelectedPars", "CH" + std::to_string(i), false)) list->item(i)->setCheckState(Qt::Checked);
  all = new QCheckBox("All");
  connect(all, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(all);
  layout->addWidget(OkCancelButtons(this));
}

bool SelectChannelsDialog::Execute(std::vector<int>& ticked) {
  if (ExecDialog(*this) != QDialog::Accepted) return false;
  auto& s = Settings();
  for (int i = 0; i < list->count(); ++i)
    s.WriteBool("SelectedPars", "CH" + std::to_string(i), list->item(i)->checkState() == Qt::Checked);
  ticked = TickedRows(list);
  return true;
}

}  // namespace vortalis
