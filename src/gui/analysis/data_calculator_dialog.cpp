/*
 * A form dialog offers the same objects in two boxes plus an operator and a result name, and
 * passes the chosen pair to CalculateData once the user accepts. Execute builds the dialog on the
 * stack, runs it, and asks Result for the new object only after acceptance. UpdateName keeps the
 * result name in step with every change of the three boxes.
 */
#include "gui/analysis/data_calculator_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "core/analysis/data_calculator.h"
#include "core/data/data.h"
#include "gui/base/dialogs.h"

namespace vortalis {

DataCalculatorDialog::DataCalculatorDialog(std::vector<std::shared_ptr<TData>> objects, QWidget* parent)
    : QDialog(parent), fObjects(std::move(objects)) {
  setObjectName("DataCalculatorDialog");
  setWindowTitle("Data Calculator");
  auto* layout = new QFormLayout(this);
  Data1 = new QComboBox;
  Data2 = new QComboBox;
  // Both boxes list the objects in fObjects order, so a box's index is directly an index into
  // fObjects, which Result relies on.
  for (const auto& d : fObjects) {
    Data1->addItem(QString::fromStdString(d->GetFullName()));
    Data2->addItem(QString::fromStdString(d->GetFullName()));
  }
  Operator = new QComboBox;
  Operator->addItems({"-", "+"});
  ResultName = new QLineEdit;
  layout->addRow("Data1", Data1);
  layout->addRow("", Operator);
  layout->addRow("Data2", Data2);
  layout->addRow("Result", ResultName);
  layout->addRow(OkCancelButtons(this));
  for (QComboBox* box : {Data1, Data2, Operator})
    connect(box, &QComboBox::currentIndexChanged, this, &DataCalculatorDialog::UpdateName);
  // Called once here because the connections fire only on later changes; for objects named A and B
  // the field starts as "A-A", since both boxes begin on the first entry.
  UpdateName();
}

void DataCalculatorDialog::UpdateName() {
  // Overwrites anything the user typed: choosing A, "+", B gives "A+B".
  ResultName->setText(Data1->currentText() + Operator->currentText() + Data2->currentText());
}

std::shared_ptr<TData> DataCalculatorDialog::Result() const {
  const int a = Data1->currentIndex(), b = Data2->currentIndex();
  // An index of -1 means a box has no entry; Execute returns before this for an empty list.
  if (a < 0 || b < 0) return nullptr;
  // The operator is passed as the first character of the box text, '-' or '+'.
  return CalculateData(*fObjects[a], *fObjects[b], Operator->currentText().at(0).toLatin1(),
                       ResultName->text().toStdString());
}

std::shared_ptr<TData> DataCalculatorDialog::Execute(const std::vector<std::shared_ptr<TData>>& objects,
                                                     QWidget* parent) {
  if (objects.empty()) return nullptr;
  DataCalculatorDialog dialog(objects, parent);
  if (ExecDialog(dialog) != QDialog::Accepted) return nullptr;
  return dialog.Result();
}

}  // namespace vortalis
