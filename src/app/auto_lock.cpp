#include "app/auto_lock.h"

#include <chrono>
#include <string>

namespace grix::app {

AutoLock::AutoLock(AppState& state, SessionSignals& signals, Desktop& desktop, EventSink& events)
    : state_(state), signals_(signals), desktop_(desktop), events_(events) {}

void AutoLock::tick() {
  if (signals_.take_session_locked()) events_.emit(kEventSessionLocked);

  if (signals_.take_tray_host_appeared() && state_.tray_enabled() && !desktop_.has_tray_icon()) {
    Status created = desktop_.create_tray_icon();
    if (!created.ok()) state_.env().report("Failed to recreate tray icon: " + created.message());
  }

  const std::uint32_t minutes = state_.auto_lock_minutes();
  if (minutes == 0 || !state_.is_unlocked()) return;

  const Clock::MonoTime now = state_.clock().monotonic_now();
  const Clock::MonoTime last = state_.last_activity();
  const std::uint64_t elapsed_seconds =
      now > last ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - last).count()) : 0;
  const std::uint64_t limit_seconds = std::uint64_t{minutes} * 60;  // no overflow for any 32-bit m
  if (elapsed_seconds < limit_seconds) return;

  // Keys are only ever set by commands, and this tick runs on the command queue, so no unlock can
  // slip in between the checks above and this clearing.
  state_.clear_session_keys();
  events_.emit(kEventAutoLock);
}

}  // namespace grix::app
