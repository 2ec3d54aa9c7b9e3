// Excluding the main window from screen capture.
#pragma once

#include "util/result.h"

namespace grix::platform {

// The text of a failed attempt to switch capture protection on where the desktop cannot do it.
inline constexpr const char* kCaptureProtectionUnavailable =
    "screen capture protection is not available on this desktop: X11 and Wayland offer no way to "
    "exclude a window from screen capture";

// Applies the capture exclusion of `native_window` (the platform's window handle). Where that is not
// available, switching it on fails with kCaptureProtectionUnavailable and switching it off succeeds:
// the window is then captured like any other, which is what "off" means.
Status set_capture_protection(void* native_window, bool enabled);

}  // namespace grix::platform
