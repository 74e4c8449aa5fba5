#include "gui/shell/options_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/base/messages.h"
#include "core/shell/settings.h"
#include "gui/base/colors.h"
#include "gui/base/dialogs.h"

namespace vortalis {

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Options");
  auto* tabs = new QTabWidget(this);

  auto* color = new QWidget;
  auto* colorLayout = new QVBoxLayout(color);
  pcaAsRgb = new QCheckBox("Principal Components as RGB");
  autoColor = new QCheckBox("Auto Color");
  colorLayout->addWidget(pcaAsRgb);
  colorLayout->addWidget(autoColor);
  colorLayout->addStretch();
  tabs->addTab(color, "Color");

  auto* data = new QWidget;
  auto* dataLayout = new QFormLayout(data);
  limitEvents = new QCheckBox("Limit Event Number");
  eventLimit = new QLineEdit;
  histogramBins = new QLineEdit;
  dataLayout->addRow(limitEvents, eventLimit);
  dataLayout->addRow("Histogram Bins", histogramBins);
  tabs->addTab(data, "Data");

  auto* pca = new QWidget;
  auto* pcaLayout = new QVBoxLayout(pca);
  auto* algorithm = new QGroupBox("Algorithm");
  auto* algLayout = new QVBoxLayout(algorithm);
  ql = new QRadioButton("QL");
  jacobi = new QRadioButton("Jacobi");
  algLayout->addWidget(ql);
  algLayout->addWidget(jacobi);
  pcaLayout->addWidget(algorithm);
  pcaLayout->addStretch();
  tabs->addTab(pca, "PCA");

  auto* other = new QWidget;
  auto* otherLayout = new QVBoxLayout(other);
  showBackground = new QCheckBox("Show background picture");
  otherLayout->addWidget(showBackground);
  simulateIqsp = new QCheckBox("Use simulated iQSP box");
  otherLayout->addWidget(simulateIqsp);
  otherLayout->addStretch();
  tabs->addTab(other, "Other");

  auto* update = new QWidget;
  auto* updateLayout = new QFormLayout(update);
  updateServer = new QLineEdit;
  updateServer->setPlaceholderText("http://... (empty: never look for updates)");
  updatePlatform = new QLineEdit;
  updateLayout->addRow("Server", updateServer);
  updateLayout->addRow("Platform", updatePlatform);
  tabs->addTab(update, "Update");

  auto* buttons = OkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);

  const AppOptions& o = Options();
  pcaAsRgb->setChecked(o.pcaAsRgb);
  autoColor->setChecked(o.autoColor);
  limitEvents->setChecked(o.limitEvents);
  eventLimit->setText(QString::fromStdString(o.eventLimitText));
  eventLimit->setEnabled(o.limitEvents);
  histogramBins->setText(QString::fromStdString(o.histogramBins));
  (o.pcaJacobi ? jacobi : ql)->setChecked(true);
  showBackground->setChecked(o.showBackground);
  simulateIqsp->setChecked(o.simulateIqsp);
  updateServer->setText(QString::fromStdString(o.updateServer));
  updatePlatform->setText(QString::fromStdString(o.updatePlatform));
  connect(limitEvents, &QCheckBox::toggled, eventLimit, &QWidget::setEnabled);
}

void OptionsDialog::accept() {
  if (!AppOptions::ParseHistogramBins(histogramBins->text().trimmed().toStdString())) {
    ShowMessage("Histogram Bins must be a whole number from 1 to " + std::to_string(AppOptions::kMaxHistogramBins) +
                ".");
    histogramBins->setFocus();
    return;
  }
  AppOptions& o = Options();
  o.pcaAsRgb = pcaAsRgb->isChecked();
  o.autoColor = autoColor->isChecked();
  o.limitEvents = limitEvents->isChecked();
  o.eventLimitText = eventLimit->text().toStdString();
  o.histogramBins = histogramBins->text().trimmed().toStdString();
  o.pcaJacobi = jacobi->isChecked();
  o.showBackground = showBackground->isChecked();
  o.simulateIqsp = simulateIqsp->isChecked();
  o.updateServer = updateServer->text().trimmed().toStdString();
  o.updatePlatform = updatePlatform->text().trimmed().toStdString();
  o.Save(Settings());
  QDialog::accept();
}

long long OptionsDialog::GetColor(QWidget* parent) {
  if (Options().autoColor) return AutoColors().Next();
  for (int i = 0; i < kCustomColorCount; ++i) {
    const TColor c = CustomColor(i);
    QColorDialog::setCustomColor(i, ToQColor(c));
  }
  const QColor chosen = QColorDialog::getColor(Qt::white, parent);
  if (!chosen.isValid()) return -1;
  return FromQColor(chosen);
}

void OptionsDialog::Resetcolors() { AutoColors().Resetcolors(); }

}  // namespace vortalis
