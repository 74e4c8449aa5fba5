#include "gui/analysis/spectrum_name_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/base/dialogs.h"

namespace vortalis {

SpectrumNameDialog::SpectrumNameDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Spectrum name");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Name it", this));
  Name = new QLineEdit(this);
  layout->addWidget(Name);
  Normalize = new QCheckBox("Normalize", this);
  layout->addWidget(Normalize);
  layout->addWidget(OkCancelButtons(this));
}

}  // namespace vortalis
