#pragma once
// "Select Multipage Directory": the folder chooser of the frame-sequence
// commands. Volumes, a path line, the folder list (the way down to the
// folder and its subfolders; activating one goes there) and the files of the
// folder (so that the user sees the frames before loading them). One instance lives
// with the main window; it starts in the folder it showed last time
// (settings "MultipagePath"/"Directory") and stores its folder there when
// it goes.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;

namespace vortalis {

class MultipageFolderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MultipageFolderDialog(QWidget* parent = nullptr);
  ~MultipageFolderDialog() override;

  // Shows `path` when it is an existing folder; otherwise nothing changes.
  void SetDirectory(const QString& path);
  QString GetDirectory() const { return fDirectory; }
  // Shows the dialog at `preset` (when it exists) and returns the chosen
  // folder, empty when cancelled.
  QString Choose(const QString& preset);

  QComboBox* Volumes = nullptr;
  QLineEdit* Path = nullptr;
  QListWidget* Folders = nullptr;
  QListWidget* Files = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString fDirectory;
};

}  // namespace vortalis
