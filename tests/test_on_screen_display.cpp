// SPDX-License-Identifier: GPL-2.0-or-later
// The on-screen display's line: the show's font in whole pixels, and how long it stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/picture/on_screen_display.h"

namespace zkv {
namespace {

TEST(OnScreenDisplay, TheOnScreenTextIsTheFontInWholePixels) {
  constexpr int width = 640;
  constexpr int height = 400;  // one font pixel is 1x1 up to 539 high, 2x2 from 540
  std::vector<std::uint32_t> pixels(width * height, 0x12345678);
  const PixelRect band = drawOsdText("I\xC2\xB7I", pixels.data(), width, width, height, {});
  EXPECT_EQ(osdPixelSize(height), 1);
  EXPECT_EQ(band, (PixelRect{4, 4, 3 * 8 + 4, 8 + 4}));
  // Every pixel of the band is black or white, and white where the font has a set bit.
  int white = 0;
  for (int y = 0; y < band.height; ++y) {
    for (int x = 0; x < band.width; ++x) {
      const std::uint32_t p = pixels[(band.y + y) * width + band.x + x] & 0xFFFFFF;
      ASSERT_TRUE(p == 0 || p == 0xFFFFFF);
      white += p == 0xFFFFFF;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_EQ(pixels[0], 0x12345678u);  // nothing outside the band
  EXPECT_EQ(osdPixelSize(720), 2);
  EXPECT_EQ(osdPixelSize(1200), 3);
  OnScreenDisplay osd;
  osd.show("paused", 0);
  EXPECT_EQ(osd.text(osd_show_ns - 1), "paused");
  EXPECT_EQ(osd.text(osd_show_ns), "");
}

}  // namespace
}  // namespace zkv
