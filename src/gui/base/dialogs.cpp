#include "gui/base/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

#include "core/shell/settings.h"

namespace vortalis {

namespace {
DialogAnswers* gAnswers = nullptr;

std::optional<QStringList> Scripted(const QString& caption, const QString& preset, const QString& filters) {
  if (!gAnswers) return std::nullopt;
  gAnswers->lastCaption = caption;
  gAnswers->lastPreset = preset;
  gAnswers->lastFilters = filters;
  if (gAnswers->files.empty()) return QStringList();
  QStringList answer = gAnswers->files.front();
  gAnswers->files.pop_front();
  return answer;
}
}  // namespace

DialogAnswers::DialogAnswers() { gAnswers = this; }
DialogAnswers::~DialogAnswers() { gAnswers = nullptr; }

QStringList AskOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filters) {
  if (auto s = Scripted(caption, folder, filters)) return *s;
  return QFileDialog::getOpenFileNames(parent, caption, folder, filters);
}

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filters) {
  if (auto s = Scripted(caption, folder, filters)) return s->value(0);
  return QFileDialog::getOpenFileName(parent, caption, folder, filters);
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& preset, const QString& filters,
                        QString* chosenFilter) {
  if (auto s = Scripted(caption, preset, filters)) {
    if (chosenFilter) *chosenFilter = s->size() > 1 ? s->value(1) : filters.section(";;", 0, 0);
    return s->value(0);
  }
  return QFileDialog::getSaveFileName(parent, caption, preset, filters, chosenFilter);
}

QString AskDirectory(QWidget* parent, const QString& caption, const QString& folder) {
  if (auto s = Scripted(caption, folder, QString())) return s->value(0);
  return QFileDialog::getExistingDirectory(parent, caption, folder);
}

QString RememberedFolder(const char* section, const char* key) {
  return QString::fromStdString(Settings().ReadString(section, key, ""));
}

void RememberFolderOf(const QString& file, const char* section, const char* key) {
  Settings().WriteString(section, key, QFileInfo(file).absolutePath().toStdString());
}

std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value) {
  if (auto s = Scripted(caption, value, prompt)) {
    if (s->isEmpty()) return std::nullopt;
    return s->first();
  }
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
  if (!ok) return std::nullopt;
  return text;
}

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

int ExecDialog(QDialog& dialog) {
  if (gAnswers) {
    const bool accept = gAnswers->accepts.empty() ? false : gAnswers->accepts.front();
    if (!gAnswers->accepts.empty()) gAnswers->accepts.pop_front();
    if (accept)
      dialog.accept();
    else
      dialog.reject();
    return accept ? QDialog::Accepted : QDialog::Rejected;
  }
  return dialog.exec();
}

}  // namespace vortalis
