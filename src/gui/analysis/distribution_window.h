#pragma once
// "Distribution": a bar chart of the histogram of every value of a data
// object's table (1024 bins).
#include <QWidget>
#include <memory>

class QCustomPlot;
class QMdiArea;

namespace vortalis {

class TData;

class DistributionWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DistributionWindow(QWidget* parent = nullptr);
  static DistributionWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);
  // One bar per bin: (bin centre, count).
  void Add(const TData& data);

  QCustomPlot* Chart = nullptr;
};

}  // namespace vortalis
