#pragma once
// "Average" and "Normalized Average": the mean of every channel over a range
// of events (for "Normalized Average" of the values compensated with the
// file's own spillover matrix), drawn against the channel index (or, for 32-channel spectral
// data, against wavelength) with the standard deviations as error bars. The
// range is chosen with the edits or the range slider; "Cut" makes it a new
// object, "Save" writes the curves as text and "Save as Spectrum" stores the
// first curve in the spectral database.
#include <QWidget>
#include <memory>
#include <vector>

#include "core/data/data.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QCPGraph;
class QCPErrorBars;
class QLineEdit;
class QMdiArea;
class QPushButton;

namespace vortalis {

class RangeSlider;
class SpectrumNameDialog;

class AverageWindow : public QWidget {
  Q_OBJECT
 public:
  explicit AverageWindow(QWidget* parent = nullptr);
  ~AverageWindow() override;

  // A window in `area` showing `data`.
  static AverageWindow* Open(QMdiArea* area, const std::shared_ptr<TData>& data);

  // Shows one more object: its range is all its events.
  void Add(const std::shared_ptr<TData>& data);
  // Draws object i again over its range.
  void Redraw(int i);

  // "Cut": events start..stop of the first object as a new listed object.
  // Text that is not a whole number throws.
  void Cut();
  // "Save": asks for a file and writes every curve.
  void Save();
  // "Save as Spectrum": asks for the name, then stores the first curve.
  void SaveAsSpectrum();

  QCustomPlot* Chart = nullptr;
  QComboBox* Series = nullptr;
  QLineEdit* Start = nullptr;
  QLineEdit* Stop = nullptr;
  QPushButton* CutButton = nullptr;
  QPushButton* SpectrumButton = nullptr;
  RangeSlider* Ranger = nullptr;
  QCheckBox* PhQ = nullptr;
  SpectrumNameDialog* NameDialog = nullptr;

 private:
  struct TShown {
    std::shared_ptr<TData> data;
    // What is averaged: the object, or for "Normalized Average" the object
    // compensated with its file's spillover matrix.
    std::shared_ptr<TData> source;
    int start = 0, stop = 0;
    QCPGraph* line = nullptr;
    QCPErrorBars* errors = nullptr;
  };
  // The slider takes the range of the selected object.
  void SetUpSlider();
  void SliderMoved();
  void EditsChanged();
  int Selected() const;

  std::vector<TShown> fdata;
  bool fSettingUp = false;
};

}  // namespace vortalis
