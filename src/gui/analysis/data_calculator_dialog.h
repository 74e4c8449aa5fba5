#pragma once
// "Data Calculator": a new data object made of one object's events with the
// mean spectrum of another subtracted or added.
#include <QDialog>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;

namespace vortalis {

class TData;

class DataCalculatorDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DataCalculatorDialog(std::vector<std::shared_ptr<TData>> objects, QWidget* parent = nullptr);

  // The new object (not yet listed), or nothing when the user cancelled or
  // the list is empty.
  static std::shared_ptr<TData> Execute(const std::vector<std::shared_ptr<TData>>& objects, QWidget* parent = nullptr);
  // The object the choices make.
  std::shared_ptr<TData> Result() const;

  QComboBox* Data1 = nullptr;
  QComboBox* Data2 = nullptr;
  QComboBox* Operator = nullptr;  // "-" or "+"
  QLineEdit* ResultName = nullptr;

 private:
  void UpdateName();
  std::vector<std::shared_ptr<TData>> fObjects;
};

}  // namespace vortalis
