#include "gui/shell/gui_services.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "core/shell/main_thread.h"
#include "core/shell/messages.h"
#include "core/shell/syslog.h"

namespace vortalis {

void TQtNotifier::DataChanged(const std::shared_ptr<TData>& data) {
  if (QThread::currentThread() == thread() && fPending.contains(data.get())) return;
  fPending.insert(data.get());
  QMetaObject::invokeMethod(
      this,
      [this, data] {
        fPending.remove(data.get());
        emit dataChanged(data);
      },
      Qt::QueuedConnection);
}

void TQtNotifier::EventPointed(const std::shared_ptr<TData>& data, int event) {
  QMetaObject::invokeMethod(this, [this, data, event] { emit eventPointed(data, event); }, Qt::QueuedConnection);
}

TQtNotifier& GuiNotifier() {
  static auto notifier = std::make_shared<TQtNotifier>();
  return *notifier;
}

void InstallGuiServices() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  qRegisterMetaType<std::shared_ptr<vortalis::TData>>("std::shared_ptr<vortalis::TData>");
  SetMessageHook([](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(),
                             QString::fromStdString(text));
  });
  SetQuestionHook([](const std::string& text, bool withCancel) {
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    const auto r = QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(),
                                         QString::fromStdString(text), buttons);
    return r == QMessageBox::Yes ? TAnswer::Yes : r == QMessageBox::No ? TAnswer::No : TAnswer::Cancel;
  });
  SetMainThreadDispatcher([](std::function<void()> work) {
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  });
  Syslog().SetMainThread(std::this_thread::get_id());
  Syslog().SetWakeMain([] { QMetaObject::invokeMethod(qApp, [] { Syslog().Pump(); }, Qt::QueuedConnection); });
  // The notifier lives as long as the process; SetNotifier shares it.
  static std::shared_ptr<TQtNotifier> keep(std::shared_ptr<TQtNotifier>{}, &GuiNotifier());
  SetNotifier(keep);
}

}  // namespace vortalis
