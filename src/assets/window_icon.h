// The window's own icon, compiled in so that the window has it before (or without) an installed
// icon theme.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/bytes.h"

namespace grix::assets {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = 4 * kWindowIconSize * kWindowIconSize;

// kWindowIconSize x kWindowIconSize pixels, row by row from the top, 4 bytes each: red, green,
// blue, alpha, not premultiplied (the layout of a GdkPixbuf with alpha and a 128-byte row stride).
ByteView window_icon_rgba();

}  // namespace grix::assets
