#include "gui/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "core/base/version.h"
#include "core/shell/settings.h"

namespace vortalis {

QString SingleInstance::ServerName() {
  const QByteArray folder = QDir(QString::fromStdString(ProgramPaths().userFolder)).canonicalPath().toUtf8();
  const QString hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
  return QString("vortalis-%1-%2").arg(kInstanceKey, hash);
}

bool SingleInstance::HandOver(const QString& file, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(timeoutMs)) return false;
  // A relative name means nothing to the other process: send it absolute.
  const QString path = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  socket.write(path.toUtf8() + '\n');
  socket.flush();
  socket.waitForBytesWritten(timeoutMs);
  socket.waitForReadyRead(timeoutMs);  // the running program acknowledges
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen() {
  fServer = new QLocalServer(this);
  fServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!fServer->listen(ServerName())) {
    // A server name left by a crashed program: take it over.
    QLocalServer::removeServer(ServerName());
    if (!fServer->listen(ServerName())) return false;
  }
  connect(fServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = fServer->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) return;
        const QString file = QString::fromUtf8(socket->readLine()).trimmed();
        socket->write("ok\n");
        socket->flush();
        emit raiseRequested();
        if (!file.isEmpty()) emit fileHandedOver(file);
      });
    }
  });
  return true;
}

}  // namespace vortalis
