// What the backend asks of the desktop host besides events: the window "main" and the tray icon
// "main-tray". This is the "application handle" that some command bodies and the auto-lock task
// receive. Every operation may be called from the command thread; an implementation that owns its
// window on another thread (GTK's main loop) marshals the call there and waits for its result.
#pragma once

#include <optional>

#include "util/result.h"

namespace grix::app {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Applies capture protection to the window "main" (platform::set_capture_protection with its
  // native handle). std::nullopt when there is no window "main" or its handle cannot be obtained:
  // the caller then skips the step silently.
  virtual std::optional<Status> set_main_window_capture_protection(bool enabled) = 0;

  // Whether the tray icon "main-tray" currently exists.
  virtual bool has_tray_icon() = 0;
  // Creates the tray icon "main-tray" (Show, Lock, Quit). Error: the text of the failed step.
  virtual Status create_tray_icon() = 0;
  // Removes the tray icon "main-tray"; nothing happens when there is none.
  virtual void remove_tray_icon() = 0;
};

}  // namespace grix::app
