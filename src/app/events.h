// Events from the backend to the page. Each carries the JSON payload null and goes to every listener
// of the page; a failure to deliver one is ignored and not retried.
#pragma once

#include <string_view>

namespace grix::app {

inline constexpr std::string_view kEventSessionLocked = "session-locked";          // the desktop session was locked
inline constexpr std::string_view kEventAutoLock = "auto-lock";                    // keys cleared for inactivity
inline constexpr std::string_view kEventTrayLockRequested = "tray-lock-requested"; // tray menu Lock
inline constexpr std::string_view kEventGlobalHotkey = "global-hotkey-triggered";  // Ctrl+Shift+V, quick capture

// Implemented by the host (the window's web view, or the test host). `emit` may be called from any
// thread and must not block on the page; the host marshals delivery to wherever the page lives.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event) = 0;
};

}  // namespace grix::app
