#pragma once
// The small shared dialogs of the main window.
#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace vortalis {

// A check list of channel names (shared by the channel dialogs).
QListWidget* MakeChannelCheckList(const QStringList& names, QWidget* parent);
std::vector<int> TickedRows(const QListWidget* list);

// "Save As TXT options": how "Save As CSV" writes values.
class CsvOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CsvOptionsDialog(QWidget* parent = nullptr);
  bool ScaleTo1023() const;
  QRadioButton* asIs = nullptr;
  QRadioButton* scale1023 = nullptr;
};

// "Discrimination Level": the level of "Discriminate" and "Cut Noise".
class DiscriminationLevelDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DiscriminationLevelDialog(QWidget* parent = nullptr);
  // The level, or nothing when the text is no number.
  std::optional<double> Level() const;
  QLineEdit* level = nullptr;
};

// "Parameters": a channel check list with "Invert" and a "TIP" channel.
class ChannelListDialog : public QDialog {
  Q_OBJECT
 public:
  ChannelListDialog(const QStringList& channels, QWidget* parent = nullptr);
  std::vector<int> Ticked() const { return TickedRows(list); }
  QListWidget* list = nullptr;
  QComboBox* tip = nullptr;
  void Invert();
};

// "Select channels": ticks kept in section "SelectedPars" of the settings.
class SelectChannelsDialog : public QDialog {
  Q_OBJECT
 public:
  SelectChannelsDialog(const QStringList& channels, QWidget* parent = nullptr);
  // Shows the dialog; on OK stores the ticks and returns true with `ticked`
  // holding the ticked channel indices in ascending order.
  bool Execute(std::vector<int>& ticked);
  QListWidget* list = nullptr;
  QCheckBox* all = nullptr;
};

}  // namespace vortalis
