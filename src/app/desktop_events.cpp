/*
 * Translates tray choices, the global shortcut and close requests into window calls, events and
 * key clearing. Paths that end the application clear the keys before they return their outcome;
 * the others leave them held.
 */
#include "app/desktop_events.h"

#include "app/desktop_actions.h"

namespace grix::app {

void show_main_window(const AppState& state, Desktop& desktop, MainWindowControl& window) {
  (void)window.show_and_focus();
  // The result of showing is ignored on purpose, so protection is applied again even if no window
  // came forward.
  reapply_capture_protection(state, desktop);
}

TrayOutcome on_tray_menu_item(std::string_view id, AppState& state, Desktop& desktop, MainWindowControl& window,
                              EventSink& events) {
  if (id == kTrayItemShow) {
    show_main_window(state, desktop, window);
  } else if (id == kTrayItemLock) {
    events.emit(kEventTrayLockRequested);
  } else if (id == kTrayItemQuit) {
    state.clear_session_keys();
    return TrayOutcome::ExitApplication;
  }
  return TrayOutcome::Continue;
}

void on_global_shortcut_pressed(const AppState& state, Desktop& desktop, MainWindowControl& window, EventSink& events) {
  show_main_window(state, desktop, window);
  // Both tests come after the window is shown, so a locked vault still brings it forward and
  // merely suppresses the event.
  if (!state.quick_capture_enabled()) return;
  if (!state.is_unlocked()) return;
  events.emit(kEventGlobalHotkey);
}

CloseOutcome on_close_requested(AppState& state, MainWindowControl& window) {
  if (state.tray_enabled()) {
    window.hide();
    return CloseOutcome::KeepRunning;
  }
  state.clear_session_keys();
  return CloseOutcome::CloseWindow;
}

}  // namespace grix::app
