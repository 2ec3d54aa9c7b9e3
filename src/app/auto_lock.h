// The auto-lock task: once a second, on the command queue (so it never interleaves with a command),
// it turns the session monitor's flags into events and a new tray icon, and locks the vault after the
// configured minutes without user activity.
#pragma once

#include "app/app_state.h"
#include "app/desktop.h"
#include "app/events.h"
#include "app/session_signals.h"

namespace grix::app {

class AutoLock {
 public:
  // All four outlive the AutoLock.
  AutoLock(AppState& state, SessionSignals& signals, Desktop& desktop, EventSink& events);

  // One tick, in this order:
  // 1. A pending session lock: emit "session-locked" (the keys stay; the page answers with lock_vault).
  // 2. A pending tray-host appearance: when the tray is enabled and the icon "main-tray" is missing,
  //    create it; a failure is reported as "Failed to recreate tray icon: " + text.
  // 3. With auto-lock minutes m > 0 and keys held: when the whole seconds elapsed since the last
  //    activity on the monotonic clock (0 if the clock reads earlier) reach m * 60, wipe and clear
  //    the keys, then emit "auto-lock".
  void tick();

 private:
  AppState& state_;
  SessionSignals& signals_;
  Desktop& desktop_;
  EventSink& events_;
};

}  // namespace grix::app
