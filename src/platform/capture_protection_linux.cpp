#include "platform/capture_protection.h"

namespace grix::platform {

bool capture_protection_available() { return false; }

Status set_capture_protection(void* /*native_window*/, bool enabled) {
  if (enabled) return make_error(kCaptureProtectionUnavailable);
  return ok_status();
}

}  // namespace grix::platform
