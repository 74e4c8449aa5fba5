#pragma once
// Plug events of USB HID devices, standing in for the device-change message
// the acquisition windows react to: libudev's monitor on the "hidraw"
// subsystem (loaded at run time), or, where that cannot start, the box list
// of a transport asked once a second and compared with the last one.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/acquisition/iqsp_transport.h"

namespace vortalis {

class TDeviceWatcher {
 public:
  using TEnumerate = std::function<std::vector<TiQSPDeviceInfo>()>;
  // `changed` runs on the watcher's own thread after each change. With
  // `useUdev` false (the simulated box is no hidraw device) or without
  // libudev, `enumerate` is called every `poll`.
  TDeviceWatcher(TEnumerate enumerate, std::function<void()> changed, bool useUdev,
                 std::chrono::milliseconds poll = std::chrono::seconds(1));
  ~TDeviceWatcher();
  TDeviceWatcher(const TDeviceWatcher&) = delete;
  TDeviceWatcher& operator=(const TDeviceWatcher&) = delete;

  // True when libudev's monitor is watching, false when polling.
  bool UsesUdev() const;

  struct TState;

 private:
  std::shared_ptr<TState> fState;
};

// The boxes `transport` lists under the iQSP vendor and product ids.
TDeviceWatcher::TEnumerate EnumerateBoxes(std::shared_ptr<TiQSPTransport> transport);

}  // namespace vortalis
