#pragma once
// "Quick View": a small stay-on-top window showing one or more curves.
#include <QPointer>
#include <QWidget>
#include <span>
#include <string>

#include "core/shell/options.h"

class QCustomPlot;

namespace vortalis {

class QuickView : public QWidget {
  Q_OBJECT
 public:
  explicit QuickView(QWidget* parent = nullptr);

  // Caption "Event #  " + number; a line of (i, values[i]).
  void Showme(std::span<const double> values, TColor color, int number);
  // Caption "Event #  " + number; a line of (X[i], Y[i]) for every index of Y.
  void Showme(std::span<const double> X, std::span<const double> Y, TColor color, int number);
  // The given caption; a line of (X[i], Y[i]) for every index of Y.
  void Showme(std::span<const double> X, std::span<const double> Y, const QString& caption, TColor color);
  void Clear();
  int CurveCount() const;

  QCustomPlot* Chart = nullptr;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void AddCurve(std::span<const double> X, std::span<const double> Y, TColor color);
};

// Reuses `window` (cleared) when it still exists, else makes a new window
// owned by `owner`; shows the values there and returns the window used.
QuickView* ShowInQuickview(std::span<const double> values, TColor color, int number, QuickView* window, QWidget* owner);

// The program's shared quick-view window (the 2-D plot's point preview).
QPointer<QuickView>& SharedQuickview();

}  // namespace vortalis
