#pragma once
// The image window: a picture or a spectral image sequence shown as a
// picture ("Single"/"Original", "Pseudo", and "Multi" frame by frame),
// regions selected with the rectangle, polygon and grid tools, classes made
// from regions, and the pixels classified by spectral angle or unmixing.
#include <QImage>
#include <QWidget>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/base/color.h"
#include "core/images/image_render.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QMdiArea;
class QSlider;
class QTableWidget;
class QToolButton;
class QCustomPlot;

namespace vortalis {

class Histogram;
class TData;
class SelectionTool;
class QuickView;

// The picture with the selection tool on top; mouse moves say which pixel.
class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  ~ImageView() override;
  // The picture's pixels for drawing into: width x height colour words,
  // kept from one redraw to the next; call update() when they are written.
  std::span<TColor> Pixels(int width, int height);
  // Takes the tool (nothing: no tool).
  void SetTool(std::unique_ptr<SelectionTool> tool);
  SelectionTool* Tool() const { return fTool.get(); }
  QSize sizeHint() const override;

 signals:
  void pixelHovered(int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage fImage;
  std::unique_ptr<SelectionTool> fTool;
};

class ImageWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ImageWindow(std::shared_ptr<TData> data, QWidget* parent = nullptr);
  ~ImageWindow() override;
  static ImageWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  const std::shared_ptr<TData>& Data() const { return fData; }
  const std::vector<std::shared_ptr<TData>>& Classes() const { return trainset; }
  const std::vector<std::shared_ptr<TData>>& Results() const { return testset; }

  // Redraws the picture in the current mode, frame and gamma.
  void Repaint();
  // The selection's pixels as a new data object (nothing without one).
  std::shared_ptr<TData> SelectionData();
  void CreateDataSetFromRegion();
  void CreateClass();
  void AddClass(const std::shared_ptr<TData>& c);
  void SamClassification();
  void SdClassification();
  void SaveClasses(const QString& file);
  void LoadClasses(const QString& file);
  // The checked classes' decomposition, the image's hyperspherical form, the
  // calculator's result (a new class).
  void Decomposition();
  void Hyperspherical();
  void Calculator();
  void DeleteClass();
  void StartOver();
  // Objects dropped on the class grid (from the data list) become classes.
  void AddClasses(const std::vector<std::shared_ptr<TData>>& classes);
  // The frame range of the "Multi" mode.
  void SetFrameRange(int frame, double lo, double hi);
  std::pair<double, double> FrameRange(int frame) const;

  ImageView* View = nullptr;
  QComboBox* Mode = nullptr;
  QSlider* Frame = nullptr;
  QLabel* FrameLabel = nullptr;
  QDoubleSpinBox* Gamma = nullptr;
  // The grid tool's target radius in cell widths (0.05 ... 0.5).
  QDoubleSpinBox* WellRadius = nullptr;
  QTableWidget* Info = nullptr;
  QTableWidget* ClassGrid = nullptr;
  QCheckBox* UseSigma = nullptr;
  QLineEdit* Sigma = nullptr;
  QCheckBox* Spectrum = nullptr;
  QToolButton* RectButton = nullptr;
  QToolButton* PolygonButton = nullptr;
  QToolButton* GridButton = nullptr;
  QCustomPlot* HistogramChart = nullptr;
  QuickView* Viewer = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TImageMode CurrentMode() const;
  void ChooseTool(QToolButton* button);
  void FillClassGrid();
  void RefreshSpectra();
  void ShowHistogram(int frame);
  // The histogram page's range markers: 0 the lower, 1 the upper (until
  // they are dragged past each other). A press picks the one to drag.
  void PlaceMarker(int i, double x);
  double MarkerAt(int i) const;
  double MarkerPixel(int i) const;
  int GrabMarker(QMouseEvent* e);
  void ClassesChanged();
  void OnDataChanged(const std::shared_ptr<TData>& data);
  void ShowResults(std::vector<std::shared_ptr<TData>> results);

  std::shared_ptr<TData> fData;
  int datamodified = 0;
  int fWidth = 0, fHeight = 0;
  std::vector<std::shared_ptr<TData>> trainset, testset;
  std::vector<bool> checked;
  std::vector<double> WaveTable;
  std::vector<double> MinMarker, MaxMarker;
  std::vector<double> trainSd;
  // Each frame's histogram, made when the frame is first shown.
  std::vector<std::unique_ptr<Histogram>> Histo;
  int colorindex = 0;
  int fDraggedMarker = -1;
};

}  // namespace vortalis
