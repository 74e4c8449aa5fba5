#include "gui/update/update_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <climits>

#include "core/base/messages.h"
#include "core/data/data_list.h"
#include "gui/update/qt_http_client.h"

namespace vortalis {

UpdateDialog::UpdateDialog(const TUpdateState& found, QWidget* parent) : QDialog(parent), fFound(found) {
  setObjectName("UpdateDialog");
  setWindowTitle("Update Form");
  Message = new QLabel(QString::fromStdString("New version " + found.installerName + " is available\n" +
                                              "Would you like to install it?"));
  Notes = new QPlainTextEdit;
  Notes->setReadOnly(true);
  Notes->setPlainText(QString::fromStdString(found.notesText));
  Progress = new QProgressBar;
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  YesButton = new QPushButton("Yes");
  NoButton = new QPushButton("No");
  CancelButton = new QPushButton("Cancel");
  CancelButton->setEnabled(false);
  YesButton->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(YesButton);
  buttons->addWidget(NoButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Message);
  layout->addWidget(new QLabel("Release Notes"));
  layout->addWidget(Notes, 1);
  layout->addWidget(Progress);
  layout->addLayout(buttons);
  resize(460, 340);
  setMinimumWidth(std::max(460, Message->sizeHint().width() + 32));

  connect(YesButton, &QPushButton::clicked, this, &UpdateDialog::Install);
  connect(NoButton, &QPushButton::clicked, this, &UpdateDialog::reject);
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelDownload = true; });
}

QString UpdateDialog::DownloadFolder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && QDir().mkpath(downloads) && QFileInfo(downloads).isWritable()) return downloads;
  return QDir::tempPath();
}

void UpdateDialog::reject() {
  if (Updating) {
    CancelDownload = true;
    return;
  }
  QDialog::reject();
}

bool UpdateDialog::ShowProgress(std::int64_t received, std::int64_t total) {
  // Kibibytes, so that installers beyond 2 GiB fit the bar's range.
  if (total > 0) {
    Progress->setRange(0, static_cast<int>(std::min<std::int64_t>((total + 1023) / 1024, INT_MAX)));
    Progress->setValue(static_cast<int>(std::min<std::int64_t>(received / 1024, Progress->maximum())));
  } else {
    Progress->setRange(0, 0);  // length unknown: a busy bar
  }
  return !CancelDownload;
}

void UpdateDialog::Install() {
  if (Updating) return;
  struct Running {
    UpdateDialog& d;
    explicit Running(UpdateDialog& dialog) : d(dialog) {
      d.Updating = true;
      d.CancelDownload = false;
      d.YesButton->setEnabled(false);
      d.NoButton->setEnabled(false);
      d.CancelButton->setEnabled(true);
    }
    ~Running() {
      d.Updating = false;
      d.CancelButton->setEnabled(false);
      d.YesButton->setEnabled(true);
      d.NoButton->setEnabled(true);
    }
  };

  std::optional<std::string> saved;
  std::string failure;
  {
    Running running(*this);
    try {
      QtHttpClient http;
      saved = DownloadInstaller(
          http, fFound, DownloadFolder().toStdString(),
          [this](std::int64_t received, std::int64_t total) { return ShowProgress(received, total); });
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!saved) {
    ShowMessage(failure.empty() ? "The download of " + fFound.installerName + " was cancelled; nothing was installed."
                                : failure);
    CancelDownload = true;
    done(QDialog::Rejected);
    return;
  }
  Progress->setValue(Progress->maximum());
  HandOver(QString::fromStdString(*saved));
}

void UpdateDialog::HandOver(const QString& installer) {
  if (DataList().Count() > 0 &&
      AskQuestion("The installer is saved as " + installer.toStdString() +
                  ".\nVortalis ends when the installer starts: data sets, gates and results that are not saved "
                  "are lost.\nStart the installer now?") != TAnswer::Yes) {
    done(QDialog::Rejected);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(installer))) {
    ShowMessage("The installer " + installer.toStdString() +
                " could not be opened on this desktop; it stays there to be started by hand.");
    done(QDialog::Rejected);
    return;
  }
  done(QDialog::Accepted);
}

}  // namespace vortalis
