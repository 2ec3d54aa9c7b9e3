// How the application answers the desktop: the tray menu, the global shortcut, a close request of
// the window "main" and a second start. The host calls these on its main thread, one at a time;
// each reads AppState afresh under the member's own guard and holds no guard while it touches the
// window or emits an event.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "app/desktop.h"
#include "app/events.h"

namespace grix::app {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTrayTooltip = "Grix";
// The tray menu, in this order: label and id of each item.
inline constexpr std::string_view kTrayItemShow = "show";
inline constexpr std::string_view kTrayItemLock = "lock";
inline constexpr std::string_view kTrayItemQuit = "quit";
inline constexpr std::string_view kTrayLabelShow = "Show";
inline constexpr std::string_view kTrayLabelLock = "Lock";
inline constexpr std::string_view kTrayLabelQuit = "Quit";

inline constexpr std::string_view kGlobalShortcut = "Ctrl+Shift+V";

// The window "main" as these handlers use it; the host implements it on its main thread.
class MainWindowControl {
 public:
  virtual ~MainWindowControl() = default;
  // Shows the window (also from hidden or minimized) and gives it the keyboard focus, ignoring a
  // failure of either. False when there is no window "main".
  virtual bool show_and_focus() = 0;
  // Hides the window, ignoring a failure; nothing when there is none.
  virtual void hide() = 0;
};

// The show step of the tray item Show, the second start and the shortcut: the window is shown and
// focused when it exists; then, whether or not it does, capture protection is applied again.
void show_main_window(const AppState& state, Desktop& desktop, MainWindowControl& window);

enum class TrayOutcome { Continue, ExitApplication };

// A choice in the tray menu, by item id compared exactly:
// "show": the show step; "lock": emits "tray-lock-requested" (the keys stay: the page answers with
// lock_vault); "quit": wipes and clears the keys, then answers ExitApplication (exit code 0);
// any other id: nothing.
TrayOutcome on_tray_menu_item(std::string_view id, AppState& state, Desktop& desktop, MainWindowControl& window,
                              EventSink& events);

// A press of the global shortcut (releases are not handled): the window comes forward and capture
// protection is applied again; then, only when quick capture is on and the vault is unlocked,
// "global-hotkey-triggered" is emitted.
void on_global_shortcut_pressed(const AppState& state, Desktop& desktop, MainWindowControl& window, EventSink& events);

enum class CloseOutcome { KeepRunning, CloseWindow };

// A close request of the window "main" (its Close button or the window manager): with the tray on,
// the window is hidden and the keys stay (KeepRunning); with the tray off, the keys are wiped and
// cleared and the window may close, which ends the application (CloseWindow). No event is sent.
CloseOutcome on_close_requested(AppState& state, MainWindowControl& window);

}  // namespace grix::app
