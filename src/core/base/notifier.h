#pragma once
// How the core tells windows that something changed, without knowing about
// windows: the GUI installs a notifier that turns these calls into queued
// signals; the CLI and tests leave the default, which does nothing, or install
// one that records.
#include <memory>

namespace vortalis {

class TData;

class TNotifier {
 public:
  virtual ~TNotifier() = default;
  // A data object changed (or was created, or is going away).
  virtual void DataChanged(const std::shared_ptr<TData>& data) = 0;
  // A window points at one event of a data object.
  virtual void EventPointed(const std::shared_ptr<TData>& data, int event) = 0;
};

// Installs the process-wide notifier (nullptr restores the silent one).
void SetNotifier(std::shared_ptr<TNotifier> notifier);
TNotifier& Notifier();

}  // namespace vortalis
