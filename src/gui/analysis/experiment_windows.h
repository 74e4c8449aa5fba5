#pragma once
// The two experimental views on a common chart window: "Field"
// (Experiment I) and "Claster" (Experiment II).
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/analysis/field_experiments.h"

class QCustomPlot;
class QCPGraph;
class QCPTextElement;
class QLabel;
class QMdiArea;
class QProgressDialog;
class QTimer;
class QToolBar;

namespace vortalis {

class TData;
class QuickView;

// A chart with a tool bar.
class ChartWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ChartWindow(QWidget* parent = nullptr);
  QCustomPlot* Chart = nullptr;
  QToolBar* Tools = nullptr;
  QCPTextElement* Title = nullptr;

 protected:
  void ShowIn(QMdiArea* area);
};

class FieldWindow : public ChartWindow {
  Q_OBJECT
 public:
  explicit FieldWindow(const std::shared_ptr<TData>& data, QWidget* parent = nullptr);
  ~FieldWindow() override;
  // Opens the window and starts the pairwise densities; above
  // kFieldSampleSize events it asks whether to use a random sample.
  static FieldWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  // Starts the computation on the worker pool with a progress dialog.
  void Start();
  // Stops a running computation ("Cancel").
  void Cancel();
  bool Running() const { return fRunning; }
  int SampleSize() const;

  // What the "Drop vector here." panel and the chart do with dropped objects.
  void AddVector(const std::shared_ptr<TData>& d);
  void AddData(const std::shared_ptr<TData>& d);

  QLabel* DropPanel = nullptr;
  QCPGraph* Base = nullptr;
  QCPGraph* Counts = nullptr;
  QPointer<QuickView> Filtered;
  QProgressDialog* Progress = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Finished(bool completed);
  void DrawBase();

  std::shared_ptr<TData> data;
  std::vector<std::shared_ptr<TData>> datas;
  TFieldBase fBase;
  std::unique_ptr<TMultiThread> fPool;
  std::unique_ptr<TFieldDensities> fDensities;
  QTimer* fTimer = nullptr;
  bool fRunning = false;
};

class ClasterWindow : public ChartWindow {
  Q_OBJECT
 public:
  explicit ClasterWindow(const std::shared_ptr<TData>& data, QWidget* parent = nullptr);
  static ClasterWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

 private:
  std::shared_ptr<TData> data;
};

}  // namespace vortalis
