#pragma once
// The Tools-menu commands of the channel transforms and data operations.
#include <QDialog>
#include <QStringList>
#include <vector>

class QCheckBox;
class QListWidget;

namespace vortalis {

class MainWindow;

// The channel dialog of "Delete channels": "Select channels" with the ticks
// of the last use (settings section "DeletePars").
class DeleteChannelsDialog : public QDialog {
  Q_OBJECT
 public:
  DeleteChannelsDialog(const QStringList& channels, QWidget* parent = nullptr);
  // Shows the dialog; on OK with at least one and fewer than all channels
  // ticked, stores the ticks and returns true with the ticked channels.
  bool Execute(std::vector<int>& ticked);
  QListWidget* list = nullptr;
  QCheckBox* all = nullptr;
};

void InstallTransformCommands(MainWindow& main);

}  // namespace vortalis
