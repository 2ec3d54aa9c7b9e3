// Small steps on the desktop that several handlers share.
#pragma once

#include "app/app_state.h"
#include "app/desktop.h"

namespace grix::app {

// Applies the held capture-protection switch to the window "main". Skipped silently without the
// window; a failure is reported as "Failed to reapply capture protection: " + text.
void reapply_capture_protection(const AppState& state, Desktop& desktop);

}  // namespace grix::app
