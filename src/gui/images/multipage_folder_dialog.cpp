/*
 * Builds the folder chooser and keeps its lists in step with one current folder, fDirectory. Every
 * way to a new folder goes through SetDirectory: activating a folder row, picking a volume,
 * pressing Return in the path line, Choose's preset and the constructor's start-up calls.
 * SetDirectory ignores paths that are not existing folders and paths that resolve to the folder
 * already shown. The destructor writes the last folder to the settings, and the constructor tries
 * that remembered folder after the home folder.
 */
#include "gui/images/multipage_folder_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QStorageInfo>
#include <QVBoxLayout>

#include "core/shell/settings.h"
#include "gui/base/dialogs.h"

namespace vortalis {

MultipageFolderDialog::MultipageFolderDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select Multipage Directory");
  setObjectName("MultipageFolderDialog");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Volumes = new QComboBox(this);
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
    if (v.isValid() && v.isReady()) Volumes->addItem(v.rootPath());
  top->addWidget(Volumes);
  Path = new QLineEdit(this);
  top->addWidget(Path, 1);
  layout->addLayout(top);
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel("Folders", this), 0, 0);
  lists->addWidget(new QLabel("Files", this), 0, 1);
  Folders = new QListWidget(this);
  lists->addWidget(Folders, 1, 0);
  Files = new QListWidget(this);
  Files->setSelectionMode(QAbstractItemView::NoSelection);
  lists->addWidget(Files, 1, 1);
  lists->setColumnStretch(0, 1);
  lists->setColumnStretch(1, 1);
  layout->addLayout(lists, 1);
  layout->addWidget(OkCancelButtons(this));
  resize(600, 400);

  connect(Folders, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(item->data(Qt::UserRole).toString()); });
  Path->installEventFilter(this);
  connect(Volumes, &QComboBox::textActivated, this, [this](const QString& root) { SetDirectory(root); });

  // The home folder comes first, so a remembered folder that is empty or no longer exists still
  // leaves a folder showing; the second call is then ignored.
  SetDirectory(QDir::homePath());
  SetDirectory(RememberedFolder("MultipagePath"));
}

MultipageFolderDialog::~MultipageFolderDialog() {
  Settings().WriteString("MultipagePath", "Directory", fDirectory.toStdString());
}

void MultipageFolderDialog::SetDirectory(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;
  const QString folder = QDir(path).absolutePath();
  // Equal absolute paths return here, so showing the current folder again does not rebuild the
  // lists.
  if (folder == fDirectory) return;
  fDirectory = folder;
  Path->setText(QDir::toNativeSeparators(folder));
  // The folder list: the way down from the root to the folder, then its
  // subfolders one step further in.
  QStringList way;
  // Climbs with cdUp until it fails at the root, prepending each folder, so way runs root first:
  // /data/scans gives /, /data, /data/scans.
  for (QDir d(folder);; ) {
    way.prepend(d.absolutePath());
    if (!d.cdUp()) break;
  }
  Folders->clear();
  const auto add = [this](const QString& text, const QString& target, int depth) {
    // Each depth step indents by two spaces; the full path goes into UserRole, which the
    // itemActivated handler passes back to SetDirectory.
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + text, Folders);
    item->setData(Qt::UserRole, target);
    return item;
  };
  for (int i = 0; i < way.size(); ++i) {
    // Only the root row shows a full path, in native separators; deeper rows show just their own
    // name.
    const QString name = i == 0 ? QDir::toNativeSeparators(way[i]) : QFileInfo(way[i]).fileName();
    QListWidgetItem* item = add(name, way[i], i);
    if (i == way.size() - 1) Folders->setCurrentItem(item);
  }
  const QDir here(folder);
  for (const QString& sub : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
    add(sub, here.filePath(sub), static_cast<int>(way.size()));
  Folders->scrollToItem(Folders->currentItem());
  Files->clear();
  Files->addItems(here.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

bool MultipageFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return in the path line goes to the folder instead of pressing OK.
  if (watched == Path && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      SetDirectory(Path->text());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString MultipageFolderDialog::Choose(const QString& preset) {
  SetDirectory(preset);
  // Cancelling returns an empty string but leaves fDirectory as browsed, and the destructor still
  // saves it.
  if (ExecDialog(*this) != QDialog::Accepted) return {};
  return fDirectory;
}

}  // namespace vortalis
