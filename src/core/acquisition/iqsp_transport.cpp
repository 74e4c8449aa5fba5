#include "core/acquisition/iqsp_transport.h"

namespace vortalis {

void TiQSPSignal::Set() {
  {
    std::lock_guard lock(fLock);
    fSet.store(true, std::memory_order_release);
  }
  fChanged.notify_all();
}

void TiQSPSignal::Reset() {
  std::lock_guard lock(fLock);
  fSet.store(false, std::memory_order_release);
}

bool TiQSPSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(fLock);
  return fChanged.wait_until(lock, deadline, [this] { return IsSet(); });
}

}  // namespace vortalis
