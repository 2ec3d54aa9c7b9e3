// Watches the desktop session for the two things the auto-lock task reacts to: the session being
// locked, and the tray host (where the tray icon lives) appearing again after it went away or was
// missing, so that the icon can be created anew.
//
// The monitor runs on a thread of its own and only calls its handlers, which must be quick and
// thread-safe (raising a flag). It never fails: a bus that does not exist or cannot be reached is
// skipped silently, and without any bus the handlers are simply never called.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace grix::platform {

class SessionMonitor {
 public:
  struct Handlers {
    std::function<void()> session_locked;      // the user's session was locked
    std::function<void()> tray_host_appeared;  // the tray host came (back) after the monitor started
  };

  // Bus addresses in D-Bus address form; empty means the usual bus of that kind (from the
  // environment or its standard socket; a bus is never started for the monitor).
  struct Buses {
    std::string system_bus;
    std::string session_bus;
  };

  virtual ~SessionMonitor() = default;  // stops watching; no handler runs after it returns

  // Blocks until the monitor has subscribed to everything it could reach.
  virtual void wait_until_ready() = 0;
};

// Starts a monitor. On Linux it watches, over D-Bus:
// - logind (system bus): the Lock signal of this process's session and its LockedHint turning true;
// - the session bus: ActiveChanged(true) of org.freedesktop.ScreenSaver and org.gnome.ScreenSaver;
// - the session bus: the name org.kde.StatusNotifierWatcher (the tray host) appearing.
std::unique_ptr<SessionMonitor> start_session_monitor(SessionMonitor::Handlers handlers,
                                                      SessionMonitor::Buses buses = {});

}  // namespace grix::platform
