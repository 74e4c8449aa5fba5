#pragma once
// "Tabloid": thumbnails of every channel pair of one data object, with the
// channel names as row and column headers. The scroll bar moves the first
// visible row and column together; a double click opens a plot window of
// that pair. Thumbnails are made once per change of the object, on the
// worker pool.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/analysis/tabloid.h"

class QCheckBox;
class QMdiArea;
class QScrollBar;

namespace vortalis {

class TData;
class PlotWindow;

class TabloidWindow : public QWidget {
  Q_OBJECT
 public:
  TabloidWindow(const std::shared_ptr<TData>& data, QMdiArea* area, QWidget* parent = nullptr);
  ~TabloidWindow() override;

  static TabloidWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  std::shared_ptr<TData> Data() const { return data; }
  TTabloidModel& Model() const { return *fModel; }
  // The cell (row i, column j) under a point of the drawing area, or
  // (-1, -1) for the headers and outside.
  std::pair<int, int> CellAt(QPoint pos) const;
  // Opens (or reuses) the plot window of channel j across, i upward.
  PlotWindow* OpenPair(int i, int j);
  // Makes the thumbnails again (the object changed or densplot was switched).
  void Remake();

  QWidget* grid = nullptr;
  QScrollBar* Diagonal = nullptr;
  QCheckBox* densplot = nullptr;
  QPointer<PlotWindow> scat;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PaintGrid();
  const QImage& CellImage(int i, int j);
  void OnDataChanged(const std::shared_ptr<TData>& changed);
  void CloseWindow();

  std::shared_ptr<TData> data;
  QMdiArea* fArea;
  std::unique_ptr<TTabloidModel> fModel;
  std::vector<QImage> fImages;
  int datamodified = 0;
};

}  // namespace vortalis
