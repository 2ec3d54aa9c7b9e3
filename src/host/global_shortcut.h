// The global shortcut Ctrl+Shift+V through keybinder (a passive key grab on the X11 root window).
// Where it cannot be had (Wayland without XWayland, another program holding the grab) registration
// fails with a text and the application goes on without it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/result.h"

namespace grix::host {

class GlobalShortcut {
 public:
  // Called on the main thread for every press (keybinder reports no releases), with the X server
  // time of the key event for focus handling.
  using Handler = std::function<void(std::uint32_t event_time)>;

  GlobalShortcut() = default;
  ~GlobalShortcut();  // releases the grab
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  // Main thread, after gtk_init. `accelerator` in GTK's form ("<Ctrl><Shift>V"). Once.
  Status register_shortcut(const std::string& accelerator, Handler handler);

 private:
  static void on_key(const char* keystring, void* data);

  std::string accelerator_;
  Handler handler_;
  bool bound_ = false;
};

}  // namespace grix::host
