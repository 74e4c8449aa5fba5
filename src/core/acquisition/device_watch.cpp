#include "core/acquisition/device_watch.h"

#include <dlfcn.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/acquisition/iqsp_wire.h"

namespace vortalis {

namespace {

// The few libudev functions the monitor needs, bound at run time so that a
// machine without libudev still runs (and polls).
struct TUdevApi {
  void* library = nullptr;
  decltype(&udev_new) newUdev = nullptr;
  decltype(&udev_unref) unrefUdev = nullptr;
  decltype(&udev_monitor_new_from_netlink) newMonitor = nullptr;
  decltype(&udev_monitor_filter_add_match_subsystem_devtype) matchSubsystem = nullptr;
  decltype(&udev_monitor_enable_receiving) enable = nullptr;
  decltype(&udev_monitor_get_fd) fd = nullptr;
  decltype(&udev_monitor_receive_device) receive = nullptr;
  decltype(&udev_monitor_unref) unrefMonitor = nullptr;
  decltype(&udev_device_unref) unrefDevice = nullptr;

  template <class F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
  }
  bool Load() {
    library = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    if (Bind(newUdev, "udev_new") && Bind(unrefUdev, "udev_unref") &&
        Bind(newMonitor, "udev_monitor_new_from_netlink") &&
        Bind(matchSubsystem, "udev_monitor_filter_add_match_subsystem_devtype") &&
        Bind(enable, "udev_monitor_enable_receiving") && Bind(fd, "udev_monitor_get_fd") &&
        Bind(receive, "udev_monitor_receive_device") && Bind(unrefMonitor, "udev_monitor_unref") &&
        Bind(unrefDevice, "udev_device_unref"))
      return true;
    dlclose(library);
    library = nullptr;
    return false;
  }
};

std::vector<std::string> Paths(const std::vector<TiQSPDeviceInfo>& devices) {
  std::vector<std::string> paths;
  for (const TiQSPDeviceInfo& d : devices) paths.push_back(d.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

struct TDeviceWatcher::TState {
  TEnumerate enumerate;
  std::function<void()> changed;
  std::chrono::milliseconds poll;
  int wake = -1;  // eventfd that ends the thread's wait
  std::atomic<bool> stop{false};
  TUdevApi api;
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  std::thread thread;

  bool StartUdev() {
    if (!api.Load()) return false;
    context = api.newUdev();
    if (context) monitor = api.newMonitor(context, "udev");
    if (monitor && api.matchSubsystem(monitor, "hidraw", nullptr) >= 0 && api.enable(monitor) >= 0) return true;
    StopUdev();
    return false;
  }
  void StopUdev() {
    if (monitor) api.unrefMonitor(monitor);
    if (context) api.unrefUdev(context);
    monitor = nullptr;
    context = nullptr;
    if (api.library) dlclose(api.library);
    api.library = nullptr;
  }

  // Waits up to `ms` for the monitor (when there is one) or the stop signal;
  // true when the monitor has something.
  bool Wait(int ms) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {monitor ? api.fd(monitor) : -1, POLLIN, 0}};
    const int n = ::poll(fds, monitor ? 2 : 1, ms);
    return n > 0 && monitor && (fds[1].revents & POLLIN);
  }

  void RunUdev() {
    while (!stop) {
      if (!Wait(1000)) continue;
      bool any = false;
      while (udev_device* d = api.receive(monitor)) {
        api.unrefDevice(d);
        any = true;
      }
      if (any && !stop) changed();
    }
  }

  void RunPolling(std::vector<std::string> last) {
    while (!stop) {
      Wait(static_cast<int>(poll.count()));
      if (stop) break;
      std::vector<std::string> now = Paths(enumerate());
      if (now != last) {
        last.swap(now);
        changed();
      }
    }
  }
};

TDeviceWatcher::TDeviceWatcher(TEnumerate enumerate, std::function<void()> changed, bool useUdev,
                               std::chrono::milliseconds poll)
    : fState(std::make_shared<TState>()) {
  TState& s = *fState;
  s.enumerate = std::move(enumerate);
  s.changed = std::move(changed);
  s.poll = std::max(poll, std::chrono::milliseconds(1));
  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const bool udev = useUdev && s.StartUdev();
  if (!udev && !s.enumerate) return;  // nothing to watch with
  // The devices present now are the ones a change is measured against.
  std::vector<std::string> present = udev ? std::vector<std::string>{} : Paths(s.enumerate());
  s.thread = std::thread([state = fState, udev, present = std::move(present)]() mutable {
    if (udev)
      state->RunUdev();
    else
      state->RunPolling(std::move(present));
  });
}

TDeviceWatcher::~TDeviceWatcher() {
  TState& s = *fState;
  s.stop = true;
  if (s.wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(s.wake, &one, sizeof one);
  }
  if (s.thread.joinable()) s.thread.join();
  s.StopUdev();
  if (s.wake >= 0) close(s.wake);
}

bool TDeviceWatcher::UsesUdev() const { return fState->monitor != nullptr; }

TDeviceWatcher::TEnumerate EnumerateBoxes(std::shared_ptr<TiQSPTransport> transport) {
  return [transport = std::move(transport)] {
    return transport ? transport->Enumerate(iqsp_wire::kVendorId, iqsp_wire::kProductId)
                     : std::vector<TiQSPDeviceInfo>{};
  };
}

}  // namespace vortalis
