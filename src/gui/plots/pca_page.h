#pragma once
// The "PCA" page of a plot window's control panel: principal components over
// the checked channels become the shown object's filter, and its components
// the axis items "PC0", "PC1", ...; the filter is saved to and loaded from
// ".pca" files; "Show Tables" opens the results window.
#include <QWidget>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vortalis {

class PlotWindow;
class TPcamy;

class PcaPage : public QWidget {
  Q_OBJECT
 public:
  explicit PcaPage(PlotWindow* plot);
  ~PcaPage() override;

  // "PCA": with fewer than two checked channels or an object without events
  // the message says so and the previous filter stays.
  void DoPCA();
  void ShowTablesClick();
  void SavePCClick();
  // Each chosen file in turn becomes the object's filter (the last one stays).
  void LoadPCClick();
  // The last decomposition, none before the first PCA or after "Load PC".
  const TPcamy* Decomposition() const { return fpca.get(); }

  QListWidget* params = nullptr;
  QButtonGroup* MatrixType = nullptr;  // ids 0 "Correlation", 1 "Covariation", 2 "Cross-Products"
  QCheckBox* normal = nullptr;         // "Normalize "
  QCheckBox* Hyper = nullptr;          // "HyperSpherical"
  QPushButton* PCAbtn = nullptr;
  QPushButton* SelectAll = nullptr;
  QPushButton* UnselectAll = nullptr;
  QPushButton* SavePC = nullptr;
  QPushButton* LoadPC = nullptr;
  QPushButton* ShowTables = nullptr;

 private:
  void CheckAll(bool on);
  // After a new filter: the axis lists offer its components, PC0 on x and PC1
  // on y, and every window of the object redraws.
  void ShowComponents();

  PlotWindow* fPlot;
  std::unique_ptr<TPcamy> fpca;
};

}  // namespace vortalis
