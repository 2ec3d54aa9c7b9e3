// GDK's X11 backend without Xlib's macros: Xlib defines `Status`, `ButtonPress`, `None`, `Bool` ...
// as plain macros, which would rewrite this program's own names.
#pragma once

#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status
#undef ButtonPress
#undef ButtonRelease
#undef None
#undef Bool
#undef True
#undef False
#undef Success
#endif
