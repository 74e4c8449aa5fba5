#include "core/base/notifier.h"

#include <mutex>

namespace vortalis {
namespace {

class TSilentNotifier final : public TNotifier {
 public:
  void DataChanged(const std::shared_ptr<TData>&) override {}
  void EventPointed(const std::shared_ptr<TData>&, int) override {}
};

std::shared_ptr<TNotifier>& Current() {
  static std::shared_ptr<TNotifier> current = std::make_shared<TSilentNotifier>();
  return current;
}

}  // namespace

void SetNotifier(std::shared_ptr<TNotifier> notifier) {
  Current() = notifier ? std::move(notifier) : std::make_shared<TSilentNotifier>();
}

TNotifier& Notifier() { return *Current(); }

}  // namespace vortalis
