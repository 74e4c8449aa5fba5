#pragma once
// Runs a long piece of core work (opening a large file, say) on a worker
// thread while the window stays responsive: a wait cursor at once and, when
// it takes a moment, a busy progress dialog that keeps repainting. A message
// the work raises always stays on top and answerable: the busy dialog only
// appears while no other dialog is open, and steps aside when one opens.
#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>

namespace vortalis {

// While long work runs, the user's clicks and keys are held back (the window
// still repaints): a command started meanwhile would act on half-built state.
class InputBlocker : public QObject {
 public:
  InputBlocker() { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        // Message boxes the work asks for must still be answerable.
        return QApplication::activeModalWidget() == nullptr;
      default:
        return false;
    }
  }
};

template <class Work>
auto RunBusy(QWidget* parent, const QString& text, Work&& work) -> decltype(work()) {
  using namespace std::chrono_literals;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  auto future = std::async(std::launch::async, std::forward<Work>(work));
  QEventLoop loop;
  QTimer poll;
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<QProgressDialog> progress;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (future.wait_for(0s) == std::future_status::ready) {
      loop.quit();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (progress && progress->isVisible() && modal && modal != progress.get()) progress->hide();
    // Only when the work takes a while, and never over a message.
    if (!modal && std::chrono::steady_clock::now() - started >= 400ms) {
      if (!progress) {
        progress = std::make_unique<QProgressDialog>(text, QString(), 0, 0, parent);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
      }
      if (!progress->isVisible()) progress->show();
    }
  });
  poll.start(20);
  // Messages and questions the work asks for are shown by this thread's loop.
  if (future.wait_for(0s) != std::future_status::ready) {
    InputBlocker block;
    loop.exec();
  }
  return future.get();
}

}  // namespace vortalis
