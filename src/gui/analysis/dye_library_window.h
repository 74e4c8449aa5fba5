#pragma once
// "Spectra": a viewer of the reference-spectra library shipped with the
// program (the "spectra" folder among its data files). Clicking names draws
// their curves; "Multi" keeps what is drawn; the search field narrows the
// second list to names containing the text.
#include <QString>
#include <QWidget>
#include <vector>

#include "core/analysis/reference_spectra.h"

class QCheckBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vortalis {

class DyeLibraryWindow : public QWidget {
  Q_OBJECT
 public:
  // `folder`: the library; empty means the one beside the program.
  explicit DyeLibraryWindow(QString folder = {}, QWidget* parent = nullptr);

  // The library beside the executable ("spectra"), else the installed one
  // ("../share/vortalis/spectra").
  static QString LibraryFolder();

  // Draws the selected entries of `list`.
  void DrawSelected(QListWidget* list);
  void ClearChart();
  void Search(const QString& text);

  QListWidget* All = nullptr;
  QListWidget* Used = nullptr;
  QLineEdit* SearchField = nullptr;
  QCheckBox* Multi = nullptr;
  QPushButton* ClearButton = nullptr;
  QCustomPlot* Chart = nullptr;
  // Where the library is and how an entry is added; shown while it is empty.
  QLabel* Note = nullptr;

 private:
  QString fFolder;
  std::vector<TSpectraEntry> fEntries;
};

}  // namespace vortalis
