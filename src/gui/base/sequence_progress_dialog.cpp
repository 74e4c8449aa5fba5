#include "gui/base/sequence_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vortalis {

SequenceProgressDialog::SequenceProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Progress");
  Progress = new QProgressBar(this);
  info = new QLabel("info", this);
  info1 = new QLabel("info1", this);
  info2 = new QLabel("info2", this);
  Count = new QLabel("Count", this);
  Stop = new QPushButton("Stop", this);
  Stop->setAutoDefault(false);
  connect(Stop, &QPushButton::clicked, this, &SequenceProgressDialog::StopClick);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Count);
  bottom->addStretch();
  bottom->addWidget(Stop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addWidget(info1);
  layout->addWidget(info2);
  layout->addWidget(Progress);
  layout->addLayout(bottom);
}

void SequenceProgressDialog::SetMinMax(int min, int max) { Progress->setRange(min, max); }

void SequenceProgressDialog::SetPosition(int n) { Progress->setValue(n); }

int SequenceProgressDialog::GetPosition() const { return Progress->value(); }

void SequenceProgressDialog::showEvent(QShowEvent* event) {
  Cancelled = false;
  QDialog::showEvent(event);
}

void SequenceProgressDialog::reject() { StopClick(); }

void SequenceProgressDialog::StopClick() {
  Cancelled = true;
  if (OnCancel) OnCancel();
}

}  // namespace vortalis
