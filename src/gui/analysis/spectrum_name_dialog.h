#pragma once
// "Spectrum name": the name under which an average is stored as a reference
// spectrum, and whether it is normalised to its largest value first.
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace vortalis {

class SpectrumNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SpectrumNameDialog(QWidget* parent = nullptr);

  QLineEdit* Name = nullptr;
  QCheckBox* Normalize = nullptr;
};

}  // namespace vortalis
