#pragma once
// Hands work to the main (user-interface) thread. The GUI installs a
// dispatcher that queues the call on the Qt event loop; without one (CLI,
// core tests) the call runs at once on the calling thread.
#include <functional>

namespace vortalis {

using TMainThreadDispatcher = std::function<void(std::function<void()>)>;

void SetMainThreadDispatcher(TMainThreadDispatcher dispatcher);
void PostToMainThread(std::function<void()> work);

}  // namespace vortalis
