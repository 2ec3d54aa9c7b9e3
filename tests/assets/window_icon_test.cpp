#include <gtest/gtest.h>

#include "assets/window_icon.h"

namespace grix::assets {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel pixel_at(int x, int y) {
  const ByteView icon = window_icon_rgba();
  const std::size_t at = static_cast<std::size_t>(4 * (y * kWindowIconSize + x));
  return {icon[at], icon[at + 1], icon[at + 2], icon[at + 3]};
}

TEST(WindowIcon, IsTheEmblemOnATransparentSquare) {
  ASSERT_EQ(window_icon_rgba().size(), kWindowIconBytes);
  ASSERT_EQ(kWindowIconBytes, 4096u);
  // Corners: transparent, so the emblem shows round on any title bar or task switcher.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(pixel_at(x, y).a, 0) << x << "," << y;
  }
  // Centre: the opaque black disk.
  const Pixel centre = pixel_at(16, 16);
  EXPECT_EQ(centre.a, 255);
  EXPECT_LT(centre.r + centre.g + centre.b, 30);
  // On the ring, left of the disk: opaque ember orange (red high, blue low).
  const Pixel ring = pixel_at(3, 16);
  EXPECT_GT(ring.a, 200);
  EXPECT_GT(ring.r, 200);
  EXPECT_LT(ring.b, ring.r / 2);
}

}  // namespace
}  // namespace grix::assets
