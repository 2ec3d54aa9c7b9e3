#include "host/global_shortcut.h"

#include "host/gdk_x11.h"
#include <keybinder.h>

namespace grix::host {

GlobalShortcut::~GlobalShortcut() {
  if (bound_) keybinder_unbind(accelerator_.c_str(), &GlobalShortcut::on_key);
}

Status GlobalShortcut::register_shortcut(const std::string& accelerator, Handler handler) {
#ifdef GDK_WINDOWING_X11
  const bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  const bool x11 = false;
#endif
  if (!x11) return make_error("global shortcuts need an X11 display");
  keybinder_init();
  // The accelerator names its keys and modifiers as written (the key of "V" with exactly Ctrl and
  // Shift held). Keybinder's "cooked" matching, its default, never fires on X servers whose keyboard
  // extension setup differs from a desktop's (Xvfb, some remote displays).
  keybinder_set_use_cooked_accelerators(FALSE);
  accelerator_ = accelerator;
  handler_ = std::move(handler);
  if (!keybinder_bind(accelerator_.c_str(), &GlobalShortcut::on_key, this)) {
    return make_error(accelerator + " is already taken by another program or cannot be grabbed");
  }
  bound_ = true;
  return ok_status();
}

void GlobalShortcut::on_key(const char*, void* data) {
  auto* self = static_cast<GlobalShortcut*>(data);
  if (self->handler_) self->handler_(keybinder_get_current_event_time());
}

}  // namespace grix::host
