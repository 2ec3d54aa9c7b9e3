/*
 * Enabling capture protection reports it as unavailable on this platform; disabling it succeeds.
 */
#include "platform/capture_protection.h"

namespace grix::platform {

Status set_capture_protection(void* /*native_window*/, bool enabled) {
  if (enabled) return make_error(kCaptureProtectionUnavailable);
  return ok_status();
}

}  // namespace grix::platform
