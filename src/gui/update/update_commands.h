#pragma once
// "Check For Update" and the silent check when the main window is first shown.
#include <QObject>

#include "core/update/update.h"

namespace vortalis {

class MainWindow;

// Lives as a child of the main window and runs its checks one at a time.
class UpdateService : public QObject {
  Q_OBJECT
 public:
  explicit UpdateService(MainWindow& main);

  // Starts a check of the server set in the options. With no server set the
  // menu command says so and the start-up check does nothing.
  void Check(bool fromMenu);
  const TUpdate& Update() const { return fUpdate; }

 private:
  void Offer();

  MainWindow& fMain;
  TUpdate fUpdate;
};

void InstallUpdateCommands(MainWindow& main);

}  // namespace vortalis
