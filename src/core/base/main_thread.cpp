#include "core/base/main_thread.h"

#include <mutex>
#include <utility>

namespace vortalis {
namespace {
std::mutex gLock;
TMainThreadDispatcher gDispatcher;
}  // namespace

void SetMainThreadDispatcher(TMainThreadDispatcher dispatcher) {
  std::lock_guard lock(gLock);
  gDispatcher = std::move(dispatcher);
}

void PostToMainThread(std::function<void()> work) {
  TMainThreadDispatcher dispatcher;
  {
    std::lock_guard lock(gLock);
    dispatcher = gDispatcher;
  }
  if (dispatcher)
    dispatcher(std::move(work));
  else
    work();
}

}  // namespace vortalis
