#pragma once
// One running program per user folder: a second start hands its file to the
// running one and ends.
#include <QObject>
#include <QString>

class QLocalServer;

namespace vortalis {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The server name: the program's GUID and the per-user folder, so two
  // programs with different folders are independent.
  static QString ServerName();

  // Tries to hand `file` (may be empty) to a running program. True when one
  // took it: this process should then end.
  static bool HandOver(const QString& file, int timeoutMs = 2000);

  // Starts listening as the running program.
  bool Listen();

 signals:
  // A second start asked to come to the front, and maybe to open a file.
  void raiseRequested();
  void fileHandedOver(const QString& file);

 private:
  QLocalServer* fServer = nullptr;
};

}  // namespace vortalis
