#pragma once
// "Decomposition": unmixes a data object's events on the ticked reference
// spectra of the spectral database over the ticked channels; the result, a
// new object with one channel per spectrum, joins the data list. Clicking a
// spectrum shows it in the quick view; "Delete checked" removes the ticked
// spectra from the database.
#include <QDialog>
#include <memory>

#include "core/analysis/dye_spectra_store.h"
#include "core/data/data.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace vortalis {

class DecompositionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DecompositionDialog(QWidget* parent = nullptr);
  ~DecompositionDialog() override;

  // Takes the object (every channel ticked) and opens the database.
  void SetData(const std::shared_ptr<TData>& data);
  // Closes the database (it saves any change).
  void Release();
  // "OK": unmixes and lists the result, then closes; a message and the
  // dialog stays when the choice does not work.
  void accept() override;
  void DeleteChecked();
  // The object the last "OK" made.
  std::shared_ptr<TData> Result() const { return fResult; }

  QListWidget* List = nullptr;
  QListWidget* ParList = nullptr;
  QComboBox* Method = nullptr;
  QPushButton* DeleteButton = nullptr;

 private:
  void FillList();
  void ShowSpectrum(int row);

  std::shared_ptr<TData> fdata;
  std::unique_ptr<TDBSpec> sdb;
  std::shared_ptr<TData> fResult;
};

}  // namespace vortalis
