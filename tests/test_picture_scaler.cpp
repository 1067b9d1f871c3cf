// SPDX-License-Identifier: GPL-2.0-or-later
// The window's crisp scaler: the 4:3 letterbox, exact whole multiples, at most one soft pixel
// at an edge, blends in linear light, and redrawing only what changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/picture/picture_scaler.h"
#include "machine/palette.h"

namespace zkv {
namespace {

// The numbers are the bit positions of red, green and blue, matching the shifts in packed().
constexpr PixelLayout xrgb{16, 8, 0};

std::uint32_t packed(int colour) {
  const Rgb c = cga_palette[colour];
  return 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

struct Picture {
  int width, height;
  std::vector<std::uint32_t> pixels;
  // The fill has 0x12 in its top byte while drawn pixels have 0xFF there, so a pixel the scaler
  // skipped cannot pass for a drawn one.
  Picture(int w, int h)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0x12345678u) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The rows of the picture lie directly behind one another, so its width also serves as the
// distance between rows, counted in pixels.
std::vector<PixelRect> drawInto(PictureScaler& scaler, const Screen& screen, Picture& picture) {
  return scaler.draw(screen, picture.pixels.data(), picture.width);
}

Screen randomScreen(std::mt19937& random) {
  Screen screen;
  for (auto& p : screen.pixels()) p = static_cast<std::uint8_t>(random() % 4);
  return screen;
}

TEST(FitPicture, IsTheLargestCentred4To3Rectangle) {
  struct Case {
    int w, h;
    PixelRect rect;
  };
  // For 1000x600 the height limits: 600 * 4 / 3 = 800 wide, leaving 100 on either side. Odd
  // remainders round down: 1601 leaves one column, so x stays 0, and 3x3 gives a height of 2.25,
  // cut to 2. An empty window gives an empty rectangle.
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}},
      {1000, 600, {100, 0, 800, 600}},  {800, 800, {0, 100, 800, 600}},
      {1601, 1200, {0, 0, 1600, 1200}}, {3, 3, {0, 0, 3, 2}},
      {0, 600, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(fitPicture(c.w, c.h), c.rect) << c.w << "x" << c.h;
}

TEST(PictureScaler, WholeMultiplesAreExactCopiesWithNoBlending) {
  std::mt19937 random(1);
  const Screen screen = randomScreen(random);
  for (const auto& [w, h] : {std::pair{320, 200}, std::pair{640, 400}, std::pair{1600, 1200}}) {
    Picture picture(w, h);
    PictureScaler scaler(w, h, xrgb);
    drawInto(scaler, screen, picture);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Integer division finds the source pixel: at 1600 wide, x = 7 gives 7 * 320 / 1600 = 1,
        // the second of the five-pixel columns.
        ASSERT_EQ(picture.at(x, y), packed(screen.at(x * 320 / w, y * 200 / h)))
            << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

TEST(PictureScaler, AnEdgeIsSoftByOnePixelBlendedInLinearLight) {
  // One white pixel at (100, 50) in 960x720: three columns wide exactly; 3.6 rows tall, so
  // three white rows and one that keeps 60% of the light (sRGB 203, not 153).
  Screen screen;
  screen.set(100, 50, 3);
  Picture picture(960, 720);
  PictureScaler scaler(960, 720, xrgb);
  drawInto(scaler, screen, picture);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 960; ++x) {
      std::uint32_t expected = packed(0);
      if (x >= 300 && x <= 302 && y >= 180 && y <= 182) expected = packed(3);
      // Row 50 covers 180 to 183.6, so row 183 is 60% white. 0.6 of the light encodes to about
      // 0.797 in sRGB, and times 255 that is 203, or 0xCB.
      if (x >= 300 && x <= 302 && y == 183) expected = 0xFFCBCBCBu;
      ASSERT_EQ(picture.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST(PictureScaler, KeepsTheChannelOrderOfTheTarget) {
  Screen screen;
  screen.set(0, 0, 1);
  Picture picture(320, 200);
  PictureScaler scaler(320, 200, PixelLayout{0, 8, 16});
  drawInto(scaler, screen, picture);
  // Red sits in the lowest byte with this layout, so the 0x55 of colour 1 ends up there; with xrgb
  // it would be 0xFF55FFFF.
  EXPECT_EQ(picture.at(0, 0), 0xFFFFFF55u);
}

TEST(PictureScaler, RedrawsOnlyWhatChangedAndMatchesAFullDraw) {
  std::mt19937 random(7);
  // None of these sizes is a whole multiple, so source pixels share output pixels at their edges;
  // 160x100 even shrinks the screen by half.
  for (const auto& [w, h] :
       {std::pair{1000, 750}, std::pair{333, 250}, std::pair{160, 100}, std::pair{1440, 1080}}) {
    Screen screen = randomScreen(random);
    Picture picture(w, h);
    PictureScaler scaler(w, h, xrgb);
    drawInto(scaler, screen, picture);
    EXPECT_TRUE(drawInto(scaler, screen, picture).empty()) << "nothing changed";
    // The same scaler and picture go through all the rounds, so a stale pixel from one partial
    // redraw would still show up in a later comparison.
    for (int round = 0; round < 12; ++round) {
      // A few pixels, and now and then a line of a figure, change.
      for (int n = random() % 6; n >= 0; --n) {
        // The colour drawn may be the one already there, so a round can change fewer pixels than
        // it sets.
        screen.set(random() % 320, random() % 200, static_cast<std::uint8_t>(random() % 4));
      }
      if (round % 5 == 0) {
        const int y = random() % 200;
        for (int x = 40; x < 90; ++x) screen.set(x, y, 3);
      }
      const Picture before = picture;
      const std::vector<PixelRect> rects = drawInto(scaler, screen, picture);
      Picture full(w, h);
      // A new scaler has no earlier screen to compare with and draws everything, which makes it
      // the reference for the partial redraw.
      PictureScaler fresh(w, h, xrgb);
      drawInto(fresh, screen, full);
      ASSERT_EQ(picture.pixels, full.pixels) << w << "x" << h << " round " << round;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The check goes one way: a changed pixel must lie in a reported rectangle, but a
          // rectangle may also cover pixels that kept their value.
          if (picture.at(x, y) == before.at(x, y)) continue;
          bool inside = false;
          for (const PixelRect& r : rects) {
            inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
          }
          ASSERT_TRUE(inside) << "changed outside the reported rectangles at " << x << "," << y;
        }
      }
      for (std::size_t i = 1; i < rects.size(); ++i) {
        // Rectangles may touch but not overlap in height. With none or one reported the loop does
        // not run.
        EXPECT_GE(rects[i].y, rects[i - 1].y + rects[i - 1].height) << "top to bottom, apart";
      }
    }
  }
}

}  // namespace
}  // namespace zkv
