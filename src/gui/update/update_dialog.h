#pragma once
// "Update Form": offers a newer installer with its release notes, downloads
// it with progress and Cancel, and hands it to the desktop to open.
#include <QDialog>
#include <QString>

#include "core/update/update.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vortalis {

class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  // The dialog keeps a copy of what the check found.
  UpdateDialog(const TUpdateState& found, QWidget* parent = nullptr);

  // Where installers are saved: the user's download folder, else the
  // temporary folder.
  static QString DownloadFolder();

  // "Yes": downloads the installer and, once it is saved and checked, asks
  // to save open work and hands it to the desktop. The dialog is accepted
  // only when the installer was handed over; a failed or cancelled download
  // says why and rejects it, and the program goes on.
  void Install();
  // Esc or closing the window while downloading cancels the download.
  void reject() override;

  bool CancelDownload = false;
  bool Updating = false;

  QLabel* Message = nullptr;
  QPlainTextEdit* Notes = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* YesButton = nullptr;
  QPushButton* NoButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  bool ShowProgress(std::int64_t received, std::int64_t total);
  void HandOver(const QString& installer);

  TUpdateState fFound;
};

}  // namespace vortalis
