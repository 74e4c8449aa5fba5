#pragma once
// "File Format": how a converter text table is read.
#include <QDialog>
#include <optional>

#include "core/data/data.h"
#include "core/io/data_import.h"

class QCheckBox;
class QSpinBox;

namespace vortalis {

class FileFormatDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FileFormatDialog(QWidget* parent = nullptr);
  TFileFormat Format() const;

  QCheckBox* space = nullptr;
  QCheckBox* tab = nullptr;
  QCheckBox* comma = nullptr;
  QCheckBox* colon = nullptr;
  QSpinBox* startLine = nullptr;
  QCheckBox* parameterNames = nullptr;
  QCheckBox* eventNames = nullptr;
};

// The question TryOpen asks of a converter table: the dialog, shown on the GUI
// thread over `parent`.
TFileFormatHook FileFormatQuestion(QWidget* parent);

}  // namespace vortalis
