#pragma once
// "Options" (Tools > Properties): colour, data, PCA, update server and other
// settings.
#include <QDialog>

#include "core/shell/options.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vortalis {

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OptionsDialog(QWidget* parent = nullptr);

  void accept() override;

  // The colour of a new gate or object: the next custom colour with "Auto
  // Color", else the colour dialog's choice; -1 when cancelled.
  static long long GetColor(QWidget* parent = nullptr);
  static void Resetcolors();

  QCheckBox* pcaAsRgb = nullptr;
  QCheckBox* autoColor = nullptr;
  QCheckBox* limitEvents = nullptr;
  QLineEdit* eventLimit = nullptr;
  QLineEdit* histogramBins = nullptr;
  QRadioButton* ql = nullptr;
  QRadioButton* jacobi = nullptr;
  QCheckBox* showBackground = nullptr;
  QCheckBox* simulateIqsp = nullptr;
  QLineEdit* updateServer = nullptr;
  QLineEdit* updatePlatform = nullptr;
};

}  // namespace vortalis
