// The two flags that the session monitor raises and the auto-lock task consumes. A flag raised again
// before it is consumed stays raised once: several session locks within one tick give one reaction.
#pragma once

#include <atomic>

namespace grix::app {

class SessionSignals {
 public:
  void raise_session_locked() { session_locked_pending_.store(true); }
  void raise_tray_host_appeared() { tray_host_appeared_pending_.store(true); }

  // True when the flag was raised since the last take; lowers it.
  bool take_session_locked() { return session_locked_pending_.exchange(false); }
  bool take_tray_host_appeared() { return tray_host_appeared_pending_.exchange(false); }

 private:
  std::atomic<bool> session_locked_pending_{false};
  std::atomic<bool> tray_host_appeared_pending_{false};
};

}  // namespace grix::app
