#pragma once
// "Progress": the window shown while an image sequence loads, with a "Stop"
// button. The loader polls Cancelled after each step.
#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vortalis {

class SequenceProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SequenceProgressDialog(QWidget* parent = nullptr);

  void SetMinMax(int min, int max);
  void SetPosition(int n);
  int GetPosition() const;

  // Set by "Stop" (or the Escape key); cleared whenever the window is shown.
  bool Cancelled = false;
  // Called by "Stop" when assigned.
  std::function<void()> OnCancel;

  QProgressBar* Progress = nullptr;
  QLabel* info = nullptr;
  QLabel* info1 = nullptr;
  QLabel* info2 = nullptr;
  QLabel* Count = nullptr;
  QPushButton* Stop = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // The Escape key presses "Stop" instead of closing the window.
  void reject() override;

 private:
  void StopClick();
};

}  // namespace vortalis
