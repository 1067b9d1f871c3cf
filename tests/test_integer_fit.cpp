// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-multiple scaling of the picture.
#include <gtest/gtest.h>

#include "host/picture/integer_fit.h"

namespace zkv {
namespace {

TEST(IntegerFit, IntegerScalingUsesWholeMultiplesOnly) {
  struct Case {
    int width, height;
    PixelRect picture;
  };
  const Case cases[] = {
      {960, 720, {160, 160, 640, 400}},     // 2x2: 3x4 is 800 high
      {1280, 960, {160, 80, 960, 800}},     // 3x4
      {1600, 1200, {0, 0, 1600, 1200}},     // 5x6, the 5:6 pixel exactly
      {1920, 1080, {320, 40, 1280, 1000}},  // 4x5
      {300, 200, fitPicture(300, 200)},     // too small for 1x: the crisp scaler's fit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitPictureFor(ScaleMode::integer, c.width, c.height), c.picture) << c.width;
    EXPECT_EQ(fitPictureFor(ScaleMode::sharp, c.width, c.height), fitPicture(c.width, c.height));
  }
}

}  // namespace
}  // namespace zkv
