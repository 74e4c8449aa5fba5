#pragma once
// "View": the HEADER and TEXT keywords of an FCS file, data set by data set.
#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QTableWidget;

namespace vortalis {

class TFCStream;

class FcsInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FcsInfoDialog(QWidget* parent = nullptr);
  ~FcsInfoDialog() override;

  // The one window of the program (created on first use).
  static FcsInfoDialog& Instance(QWidget* parent = nullptr);

  // Shows the keywords of data set `datasetNumber` of `fileName`; a file that
  // cannot be read gives "File ... seems to be bad!" and hides the window.
  void ShowFile(const QString& fileName, int datasetNumber);

  QComboBox* DataSet = nullptr;
  QTableWidget* RawHeader = nullptr;
  QTableWidget* Parameters = nullptr;
  QLabel* Mode = nullptr;
  QLabel* Sample = nullptr;
  QLabel* Cyt = nullptr;
  QLabel* Inst = nullptr;
  QLabel* Date = nullptr;
  QLabel* Operator = nullptr;
  QLabel* Events = nullptr;

 private:
  void ShowDataSet(int index);

  std::unique_ptr<TFCStream> fStream;
};

}  // namespace vortalis
