#include "gui/io/file_format_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/base/dialogs.h"
#include "gui/base/gui_services.h"

namespace vortalis {

FileFormatDialog::FileFormatDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("File Format");
  const TFileFormat defaults;
  auto* delimiters = new QGroupBox("Delimiters");
  auto* dl = new QVBoxLayout(delimiters);
  space = new QCheckBox("Space");
  tab = new QCheckBox("Tab");
  comma = new QCheckBox("Comma");
  colon = new QCheckBox("Colon");
  for (QCheckBox* c : {space, tab, comma, colon}) dl->addWidget(c);
  space->setChecked(defaults.space);
  tab->setChecked(defaults.tab);
  comma->setChecked(defaults.comma);
  colon->setChecked(defaults.colon);
  startLine = new QSpinBox;
  startLine->setRange(1, 1000000);
  startLine->setValue(defaults.startLine);
  parameterNames = new QCheckBox("Parameter names (First Row)");
  eventNames = new QCheckBox("Event names (First Colomn)");
  auto* form = new QFormLayout;
  form->addRow("Start line", startLine);
  auto* buttons = OkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(delimiters);
  layout->addLayout(form);
  layout->addWidget(parameterNames);
  layout->addWidget(eventNames);
  layout->addWidget(buttons);
}

TFileFormat FileFormatDialog::Format() const {
  TFileFormat f;
  f.space = space->isChecked();
  f.tab = tab->isChecked();
  f.comma = comma->isChecked();
  f.colon = colon->isChecked();
  f.startLine = startLine->value();
  f.parameterNames = parameterNames->isChecked();
  f.eventNames = eventNames->isChecked();
  return f;
}

TFileFormatHook FileFormatQuestion(QWidget* parent) {
  QPointer<QWidget> owner(parent);
  return [owner](const std::string&) -> std::optional<TFileFormat> {
    std::optional<TFileFormat> result;
    OnGuiThread([&] {
      FileFormatDialog dialog(owner);
      if (ExecDialog(dialog) == QDialog::Accepted) result = dialog.Format();
    });
    return result;
  };
}

}  // namespace vortalis
