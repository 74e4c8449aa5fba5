#pragma once
// "Time Plot": the mean of chosen channels per integer step of an x channel,
// one page per data object, with Gaussian smoothing. One window at a time.
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QListWidget;
class QMdiArea;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vortalis {

class TData;

// One data object's page: its x choice and its ticked y channels.
class TimeDataPage : public QWidget {
  Q_OBJECT
 public:
  explicit TimeDataPage(const std::shared_ptr<TData>& data, QWidget* parent = nullptr);
  std::shared_ptr<TData> Data() const { return data; }
  // Fills the channel lists again, keeping the choices that still exist.
  void FillLists();
  // The chosen x channel (-1 when none) and the ticked y channels.
  int XChannel() const;
  std::vector<int> YChannels() const;
  // Chooses the channels `other` has chosen, matched by name (quietly: the
  // caller redraws).
  void ChooseLike(const TimeDataPage& other);

  QComboBox* xlist = nullptr;
  QListWidget* ylist = nullptr;

 signals:
  void choiceChanged();

 private:
  std::shared_ptr<TData> data;
};

class TimePlotWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TimePlotWindow(QWidget* parent = nullptr);
  ~TimePlotWindow() override;

  // The open window (brought to the front) or a new one; adds a page per object.
  static TimePlotWindow* Open(QMdiArea* area, const std::vector<std::shared_ptr<TData>>& objects);
  static TimePlotWindow* Current();

  // A page for an object that has none yet.
  void AddData(const std::shared_ptr<TData>& data);
  int PageCount() const;
  TimeDataPage* Page(int i) const;
  // Draws every page's ticked channels again (smoothing undone).
  void Redraw();
  // Smooths every series with the up-down's sigma; a series too short for it
  // stops with the message, leaving it and the later ones as they were.
  void Smooth();
  // The points of series k as drawn.
  const std::vector<double>& SeriesValues(int k) const { return fSeries[static_cast<std::size_t>(k)]; }
  int SeriesCount() const { return static_cast<int>(fSeries.size()); }

  QCustomPlot* Chart = nullptr;
  QSpinBox* sigma = nullptr;
  QPushButton* SmoothButton = nullptr;
  QPushButton* RedrawButton = nullptr;
  QTabWidget* xpanel = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowSeries(bool rescale);
  void OnDataChanged(const std::shared_ptr<TData>& changed);

  std::vector<std::vector<double>> fSeries;
};

}  // namespace vortalis
