#pragma once
// Connects the core's hooks to Qt: modal messages, work for the main thread,
// the log's pump, and data-change notifications as queued signals.
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

#include "core/base/notifier.h"

namespace vortalis {

class TData;

// Emits the core's notifications on the GUI thread. A change of an object
// that is still queued is not queued again.
class QtNotifier : public QObject, public TNotifier {
  Q_OBJECT
 public:
  void DataChanged(const std::shared_ptr<TData>& data) override;
  void EventPointed(const std::shared_ptr<TData>& data, int event) override;

 signals:
  void dataChanged(std::shared_ptr<vortalis::TData> data);
  void eventPointed(std::shared_ptr<vortalis::TData> data, int event);

 private:
  QSet<const TData*> fPending;
};

// Runs `work` on the GUI thread and waits for it to finish.
void OnGuiThread(const std::function<void()>& work);

// Messages and questions of the core as modal message boxes on the GUI thread.
void InstallMessageBoxes();

// Installs every hook (once; later calls do nothing), after the QApplication exists.
void InstallGuiServices();
QtNotifier& GuiNotifier();

}  // namespace vortalis
