#pragma once
// File and folder dialogs go through these functions so that window tests
// can answer them (a test installs a DialogAnswers and the next calls take
// its answers instead of showing a dialog).
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <optional>

class QDialog;
class QDialogButtonBox;

namespace vortalis {

QStringList AskOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filters);
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filters);
// Asks before overwriting an existing file; empty when cancelled. With
// `chosenFilter`, the file type chosen in the dialog (scripted: the answer's
// second string, else the first of `filters`).
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& preset, const QString& filters,
                        QString* chosenFilter = nullptr);
QString AskDirectory(QWidget* parent, const QString& caption, const QString& folder);

// The folder a group of file dialogs starts in, kept in the settings under
// [section] key: the last folder a file was chosen in.
QString RememberedFolder(const char* section, const char* key = "Directory");
// Remembers the folder of `file` as the group's folder.
void RememberFolderOf(const QString& file, const char* section, const char* key = "Directory");
// A one-line text prompt pre-filled with `value`; nothing when cancelled.
// Scripted by the `files` answers like the file dialogs (the first string of
// the next answer; an empty answer cancels).
std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value);

// Scripted answers for tests: each dialog call takes the next answer (an empty
// list or string means Cancel). Also answers modal dialogs of our own that
// ask for `Accept`: they are accepted (true) or rejected (false) at once.
class DialogAnswers {
 public:
  DialogAnswers();
  ~DialogAnswers();
  std::deque<QStringList> files;
  std::deque<bool> accepts;
  // What the last dialog asked with (caption, preset or folder, filters).
  QString lastCaption, lastPreset, lastFilters;
};

// "OK" and "Cancel" buttons that accept or reject `dialog`.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

// Shows a modal dialog of ours, or answers it from the test script.
int ExecDialog(QDialog& dialog);

}  // namespace vortalis
