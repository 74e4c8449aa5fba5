#include "gui/base/gui_services.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "core/base/main_thread.h"
#include "core/base/messages.h"
#include "core/shell/syslog.h"

namespace vortalis {

void QtNotifier::DataChanged(const std::shared_ptr<TData>& data) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, data] { DataChanged(data); }, Qt::QueuedConnection);
    return;
  }
  if (fPending.contains(data.get())) return;
  fPending.insert(data.get());
  QMetaObject::invokeMethod(
      this,
      [this, data] {
        fPending.remove(data.get());
        emit dataChanged(data);
      },
      Qt::QueuedConnection);
}

void QtNotifier::EventPointed(const std::shared_ptr<TData>& data, int event) {
  QMetaObject::invokeMethod(
      this, [this, data, event] { emit eventPointed(data, event); }, Qt::QueuedConnection);
}

QtNotifier& GuiNotifier() {
  static auto notifier = std::make_shared<QtNotifier>();
  return *notifier;
}

// Runs `work` on the GUI thread and waits for it: core work running on a
// worker thread may ask for a message box or a dialog.
void OnGuiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == qApp->thread())
    work();
  else
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

void InstallMessageBoxes() {
  SetMessageHook([](const std::string& text) {
    OnGuiThread([&] {
      QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(),
                               QString::fromStdString(text));
    });
  });
  SetQuestionHook([](const std::string& text, bool withCancel) {
    TAnswer answer = TAnswer::Cancel;
    OnGuiThread([&] {
      auto buttons = QMessageBox::Yes | QMessageBox::No;
      if (withCancel) buttons |= QMessageBox::Cancel;
      const auto r = QMessageBox::question(QApplication::activeWindow(), QApplication::applicationName(),
                                           QString::fromStdString(text), buttons);
      answer = r == QMessageBox::Yes ? TAnswer::Yes : r == QMessageBox::No ? TAnswer::No : TAnswer::Cancel;
    });
    return answer;
  });
}

void InstallGuiServices() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  qRegisterMetaType<std::shared_ptr<vortalis::TData>>("std::shared_ptr<vortalis::TData>");
  InstallMessageBoxes();
  SetMainThreadDispatcher(
      [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); });
  Syslog().SetMainThread(std::this_thread::get_id());
  Syslog().SetWakeMain([] {
    QMetaObject::invokeMethod(
        qApp, [] { Syslog().Pump(); }, Qt::QueuedConnection);
  });
  // The notifier lives as long as the process; SetNotifier shares it.
  static std::shared_ptr<QtNotifier> keep(std::shared_ptr<QtNotifier>{}, &GuiNotifier());
  SetNotifier(keep);
}

}  // namespace vortalis
