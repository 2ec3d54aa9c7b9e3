/*
 * Pushes the capture-protection switch held in the state to the window; an empty optional means no
 * window, not a failure.
 */
#include "app/desktop_actions.h"

namespace grix::app {

void reapply_capture_protection(const AppState& state, Desktop& desktop) {
  auto applied = desktop.set_main_window_capture_protection(state.capture_protection());
  if (applied && !applied->ok()) state.env().report("Failed to reapply capture protection: " + applied->message());
}

}  // namespace grix::app
