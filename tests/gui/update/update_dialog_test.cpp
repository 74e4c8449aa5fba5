// The update check end to end against an HTTP server on the loopback
// interface started here: the listing, the release notes, an installer and
// its digest. The menu command and the start-up check run their real worker
// thread; the update dialog is driven as a user would.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>

#include "core/data/data.h"
#include "core/data/data_list.h"
#include "core/shell/options.h"
#include "gui/update/update_commands.h"
#include "gui/update/update_dialog.h"
#include "support/main_window_test.h"
#include "support/screenshots.h"

namespace vortalis {

// Stands in for the desktop's handler of local files.
class InstallerCatcher : public QObject {
  Q_OBJECT
 public:
  InstallerCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~InstallerCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

namespace {

// A small HTTP/1.1 server: GET of the paths in `files`; "/moved/..." is
// redirected to "/..."; anything else is 404. With `pieceDelayMs` bodies
// go out in 16 KiB pieces that far apart; with `cutShort` the connection
// ends after half of any body longer than 4 KiB (the installer).
class LoopbackServer {
 public:
  LoopbackServer() {
    EXPECT_TRUE(fServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&fServer, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = fServer.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Serve(s); });
      }
    });
  }
  QString Base() const { return QString("http://127.0.0.1:%1").arg(fServer.serverPort()); }
  // Refuses every further connection.
  void Stop() { fServer.close(); }

  std::map<QString, QByteArray> files;
  QStringList requests;
  int pieceDelayMs = 0;
  bool cutShort = false;

 private:
  void Serve(QTcpSocket* s) {
    QByteArray& request = fRequests[s];
    request += s->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    fRequests.erase(s);
    requests << path;
    if (path.startsWith("/moved/")) {
      s->write("HTTP/1.1 302 Found\r\nLocation: " + (Base() + path.mid(6)).toLatin1() +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      s->disconnectFromHost();
      return;
    }
    const auto it = files.find(path);
    if (it == files.end()) {
      s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found");
      s->disconnectFromHost();
      return;
    }
    const QByteArray full = it->second;
    s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(full.size()) + "\r\nConnection: close\r\n\r\n");
    const QByteArray body = cutShort && full.size() > 4096 ? full.left(full.size() / 2) : full;
    if (pieceDelayMs == 0) {
      s->write(body);
      s->disconnectFromHost();
      return;
    }
    auto* timer = new QTimer(s);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, s, [s, timer, body, sent] {
      s->write(body.mid(*sent, 16 * 1024));
      *sent += 16 * 1024;
      if (*sent >= body.size()) {
        timer->stop();
        s->disconnectFromHost();
      }
    });
    timer->start(pieceDelayMs);
  }

  QTcpServer fServer;
  std::map<QTcpSocket*, QByteArray> fRequests;
};

const QString kFolder = "/vortalis/linux/x86_64/";
const QString kInstaller = "vortalis_Setup.11.23.run";
const QString kNotes =
    "Vortalis 11.23\n\n- Histogram markers remember their places.\n- Density plots of large files draw faster.\n";

QByteArray Installer() {
  QByteArray bytes(256 * 1024, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
  return bytes;
}

QByteArray Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray Listing(const QStringList& names) {
  QByteArray page = "<html><body><h1>Index of /vortalis/linux/x86_64</h1><ul>\n";
  for (const QString& n : names) page += "<li><a href=\"" + n.toUtf8() + "\">" + n.toUtf8() + "</a></li>\n";
  return page + "</ul></body></html>\n";
}

class UpdateCheckTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    server.files[kFolder] =
        Listing({"vortalis_Notes.txt", "vortalis_Setup.11.21.run", kInstaller, kInstaller + ".sha256"});
    server.files[kFolder + "vortalis_Notes.txt"] = kNotes.toUtf8();
    server.files[kFolder + kInstaller] = Installer();
    server.files[kFolder + kInstaller + ".sha256"] = Sha256Hex(Installer()) + "  " + kInstaller.toUtf8() + "\n";
  }
  void TearDown() override {
    Options() = AppOptions{};
    MainWindowTest::TearDown();
  }

  UpdateService& Service() { return *main->findChild<UpdateService*>(); }
  void UseServer(const QString& address) { Options().updateServer = address.toStdString(); }
  // Picks "Check For Update" and waits until the dialog offers the installer.
  UpdateDialog* Offered() {
    main->Entry("Check For Update")->trigger();
    UpdateDialog* dialog = nullptr;
    // A test that cannot go on without the dialog stops here, as a failure.
    if (!QTest::qWaitFor([&] { return (dialog = main->findChild<UpdateDialog*>()) && dialog->isVisible(); }, 20000))
      throw std::runtime_error("the update dialog did not open");
    return dialog;
  }
  void WaitForTheCheck() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service().Update().Running(); }, 20000));
  }
  QString Saved() const { return QDir(downloads.File("Downloads").c_str()).filePath(kInstaller); }

  testing::TempDir downloads;
  testing::ScopedEnv homeEnv{"HOME", downloads.Path().string()};
  testing::ScopedEnv configEnv{"XDG_CONFIG_HOME", downloads.File("config")};
  LoopbackServer server;
  InstallerCatcher desktop;
};

TEST_F(UpdateCheckTest, WithoutServerNobodyIsAsked) {
  testing::MessageCapture messages;
  main->show();  // the start-up check does nothing
  EXPECT_FALSE(Service().Update().Running());
  main->Entry("Check For Update")->trigger();
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"No update server is set"});
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(UpdateCheckTest, StartUpCheckIsSilentAndFailuresKeepItSo) {
  testing::MessageCapture messages;
  server.files[kFolder] = Listing({"vortalis_Setup.11.22.run"});
  // The server is not there at start-up: the check fails without a word.
  UseServer(server.Base() + "/nothing-here");
  main->show();
  WaitForTheCheck();
  EXPECT_TRUE(Service().Update().Silent());
  // So the next check, finding nothing new, is silent as well ...
  UseServer(server.Base());
  main->Entry("Check For Update")->trigger();
  WaitForTheCheck();
  EXPECT_TRUE(messages.Messages().empty());
  // ... and only the one after it says so.
  main->Entry("Check For Update")->trigger();
  WaitForTheCheck();
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"No new updates"});
  EXPECT_EQ(server.requests.count(kFolder), 2);
}

TEST_F(UpdateCheckTest, OfferedDownloadedWithProgressCheckedAndHandedOver) {
  UseServer(server.Base() + "/moved");  // every request is redirected once
  server.pieceDelayMs = 5;
  DataList().Add(TData::Create("sample", 10, 2));
  main->show();
  UpdateDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = main->findChild<UpdateDialog*>()) && dialog->isVisible(); }, 20000));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Update Form");
  EXPECT_EQ(dialog->Message->text(), "New version " + kInstaller + " is available\nWould you like to install it?");
  EXPECT_EQ(dialog->Notes->toPlainText(), kNotes);
  EXPECT_FALSE(dialog->CancelButton->isEnabled());
  testing::Snapshot(dialog, "update-dialog");

  // With open work the user is asked first; "No" keeps the program and the installer.
  QList<int> progress;
  QObject::connect(dialog->Progress, &QProgressBar::valueChanged, [&](int v) { progress << v; });
  {
    testing::MessageCapture answers(TAnswer::No);
    QTest::mouseClick(dialog->YesButton, Qt::LeftButton);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_NE(answers.Questions()[0].find(Saved().toStdString()), std::string::npos) << answers.Questions()[0];
    EXPECT_TRUE(answers.Messages().empty());
  }
  EXPECT_GT(progress.size(), 5);
  EXPECT_EQ(progress.last(), dialog->Progress->maximum());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(desktop.opened.isEmpty());
  EXPECT_TRUE(main->isVisible());
  QFile saved(Saved());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), Installer());
  EXPECT_TRUE(server.requests.contains("/moved" + kFolder + kInstaller + ".sha256"));

  // Nothing open: the installer goes to the desktop's handler and the program ends.
  WaitForTheCheck();
  DataList().Clear();
  dialog = Offered();
  ASSERT_TRUE(dialog);
  {
    testing::MessageCapture nothingAsked;
    QTest::mouseClick(dialog->YesButton, Qt::LeftButton);
    EXPECT_TRUE(nothingAsked.Questions().empty());
    EXPECT_TRUE(nothingAsked.Messages().empty());
  }
  EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(Saved())});
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(Service().Update().Running());
}

// What goes wrong during the download: a clear message, no installer left
// behind, the dialog closed and the program going on.
TEST_F(UpdateCheckTest, FailedDownloadsSayWhyAndTheProgramGoesOn) {
  struct Case {
    const char* what;
    std::function<void(LoopbackServer&, UpdateDialog&)> before;  // after the offer, before "Yes"
    std::string message;
  };
  const Case cases[] = {
      {"wrong digest",
       [](LoopbackServer& s, UpdateDialog&) {
         s.files[kFolder + kInstaller + ".sha256"] = Sha256Hex("something else") + "\n";
       },
       "does not match its SHA-256 digest"},
      {"cancelled mid-way",
       [](LoopbackServer& s, UpdateDialog& d) {
         s.pieceDelayMs = 20;
         QObject::connect(d.Progress, &QProgressBar::valueChanged, &d, [&d](int v) {
           if (v > 0 && d.CancelButton->isEnabled()) QTest::mouseClick(d.CancelButton, Qt::LeftButton);
         });
       },
       "was cancelled"},
      {"connection cut short", [](LoopbackServer& s, UpdateDialog&) { s.cutShort = true; }, "failed: "},
      {"server gone", [](LoopbackServer& s, UpdateDialog&) { s.Stop(); }, "could not be read: Connection refused"},
  };
  main->show();  // no server yet: no start-up check
  UseServer(server.Base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateDialog* dialog = Offered();
    ASSERT_TRUE(dialog);
    c.before(server, *dialog);
    testing::MessageCapture messages;
    QTest::mouseClick(dialog->YesButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].find(c.message), std::string::npos) << messages.Messages()[0];
    EXPECT_TRUE(dialog->CancelDownload);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_FALSE(QFile::exists(Saved()));
    EXPECT_FALSE(QFile::exists(Saved() + ".part"));
    WaitForTheCheck();
  }
}

}  // namespace
}  // namespace vortalis

#include "update_dialog_test.moc"
