// SPDX-License-Identifier: GPL-2.0-or-later
// The pixel rules of lines, boxes and heads, checked against hand-worked pictures.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "case_names.h"
#include "machine/screen.h"
#include "show_fixture.h"

namespace zkv {
namespace {

using testing::PrintTo;

using Pixels = std::set<std::pair<int, int>>;
using testing::setPixels;

// One line to draw and the exact set of on-screen pixels it must colour. Ends may lie off the
// screen or between pixels, and an empty set means that nothing is plotted.
struct LineCase {
  const char* name;
  float x1, y1, x2, y2;
  Pixels expected;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, ColoursExactlyThesePixels) {
  const LineCase& c = GetParam();
  Screen screen;
  const int plotted = screen.drawLine(c.x1, c.y1, c.x2, c.y2, 3);
  EXPECT_EQ(setPixels(screen, 3), c.expected) << c.name;
  // The set holds a pixel once however often it was plotted, so equal counts also rule out double
  // plotting and counting of clipped pixels.
  EXPECT_EQ(plotted, static_cast<int>(c.expected.size())) << c.name;
  // The step rule is lopsided: "shallow" leaves row 3 after one pixel. Swapped ends must still
  // give the same picture, so the step cannot depend on which end is passed first.
  Screen reversed;
  reversed.drawLine(c.x2, c.y2, c.x1, c.y1, 3);
  EXPECT_EQ(setPixels(reversed, 3), c.expected) << c.name << " drawn the other way round";
}

// In "one pixel" both ends round to (9, 10). 199.5 rounds to the even 200, one past the last row,
// so that line vanishes. The left cut enters at x = 0, where the line has reached y = 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        // The step to row 4 comes where the true line is a quarter pixel below row 3.
        LineCase{"shallow", 3, 3, 7, 4, {{3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
        LineCase{"steep",
                 10,
                 10,
                 12,
                 16,
                 {{10, 10}, {11, 11}, {11, 12}, {11, 13}, {12, 14}, {12, 15}, {12, 16}}},
        LineCase{"horizontal", 5, 7, 1, 7, {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}}},
        LineCase{"vertical", 2, 1, 2, 3, {{2, 1}, {2, 2}, {2, 3}}},
        LineCase{"one pixel", 9.4f, 9.6f, 8.6f, 10.4f, {{9, 10}}},
        // Halves round to even: 0.5 -> 0, 1.5 -> 2, -0.5 -> 0.
        LineCase{"rounded ends", 0.5f, 1.5f, -0.5f, 1.5f, {{0, 2}}},
        LineCase{"off the left", -20, 5, -1, 5, {}},
        LineCase{"199.5 is off the bottom", 3, 199.5f, 6, 199.5f, {}},
        LineCase{"cut at the left edge", -2, 0, 2, 4, {{0, 2}, {1, 3}, {2, 4}}}),
    testing::CaseName{});

TEST(LineClipping, OffsetIsRoundedFromTheMovedEnd) {
  // Cut to (100,190)-(104,199): the offset -0.5 from the moved end rounds to -1.
  Screen screen;
  screen.drawLine(100, 190, 105, 200, 3);
  // One x per row from 190 down. After the cut the line moves 4 columns in 9 rows, so row 195 lies
  // 2.22 to the right and stays on 102; the uncut slope of a half would give 2.5 there and step to
  // 103.
  const std::vector<int> xs{100, 101, 101, 102, 102, 102, 103, 103, 104, 104};
  Pixels expected;
  for (int i = 0; i < 10; ++i) expected.insert({xs[i], 190 + i});
  EXPECT_EQ(setPixels(screen, 3), expected);
}

TEST(FillBox, ClipsAndTakesCornersInAnyOrder) {
  Screen off_left;
  EXPECT_EQ(off_left.fillBox(-5, 0, -1, 200, 3), 0);
  EXPECT_TRUE(setPixels(off_left, 3).empty());

  Screen right_band;
  // Both corners belong to the box: columns 317 to 321 are cut to 317 to 319 and rows 0 to 200 to
  // 0 to 199. The result counts only what remains, 3 * 200 = 600.
  EXPECT_EQ(right_band.fillBox(317, 0, 321, 200, 3), 3 * 200);
  Screen swapped;
  swapped.fillBox(321, 200, 317, 0, 3);
  EXPECT_EQ(right_band, swapped);
  for (int y = 0; y < screen_height; ++y) {
    EXPECT_EQ(right_band.at(316, y), 0);
    EXPECT_EQ(right_band.at(317, y), 3);
    EXPECT_EQ(right_band.at(319, y), 3);
  }
}

// Outline pixels as offsets from the centre. The radius must stay small enough for the circle to
// fit around (100, 100), or clipping would drop points.
Pixels circle(float radius) {
  Screen screen;
  screen.drawCircle(100, 100, radius, 3);
  Pixels offsets;
  for (const auto& [x, y] : setPixels(screen, 3)) offsets.insert({x - 100, y - 100});
  return offsets;
}

TEST(DrawCircle, TinyRadiiRoundHalvesToEven) {
  EXPECT_EQ(circle(0.3f), (Pixels{{0, 0}}));
  EXPECT_EQ(circle(0.5f), (Pixels{{0, 0}}));
  // 1.5 rounds to 2: twelve points.
  EXPECT_EQ(circle(1.5f), (Pixels{{0, 2},
                                  {0, -2},
                                  {1, 2},
                                  {-1, 2},
                                  {1, -2},
                                  {-1, -2},
                                  {2, 1},
                                  {-2, 1},
                                  {2, -1},
                                  {-2, -1},
                                  {2, 0},
                                  {-2, 0}}));
}

TEST(DrawCircle, HeadOfAFigureThirtyTall) {
  Pixels expected;
  for (int x = -2; x <= 2; ++x) {
    expected.insert({x, 4});
    expected.insert({x, -4});
  }
  for (int s : {-1, 1}) {
    expected.insert({3 * s, 3});
    expected.insert({3 * s, -3});
    // Heights 2 and 3 both scale to 2, so columns 4 and 5 share this row.
    for (int x : {4, 5}) {
      expected.insert({x * s, 2});
      expected.insert({x * s, -2});
    }
    for (int y : {-1, 0, 1}) expected.insert({5 * s, y});
  }
  // Checks the hand-made picture itself: 10 points in the top and bottom rows plus 9 on each side.
  EXPECT_EQ(expected.size(), 28u);
  EXPECT_EQ(circle(5), expected);
}

TEST(DrawCircle, PointsOffTheScreenAreSkipped) {
  Screen screen;
  const int plotted = screen.drawCircle(0, 0, 5, 3);
  // A quarter of the outline lies on the screen (the points on the axes belong to two).
  EXPECT_GT(plotted, 0);
  // 28 is the full outline of radius 5, as counted in the test above.
  EXPECT_LT(plotted, 28);
  EXPECT_EQ(screen.at(5, 0), 3);
  EXPECT_EQ(screen.at(0, 4), 3);
}

TEST(DrawCircle, VerticalRadiusFollowsTheAspect) {
  // scaled(r) = floor((213 r + 128) / 256): 1, 2, 2, 4, 25, 27 for r = 1, 2, 3, 5, 30, 33.
  for (const auto& [r, vertical] :
       std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}, {5, 4}, {30, 25}, {33, 27}}) {
    Screen screen;
    screen.drawCircle(160, 100, static_cast<float>(r), 3);
    EXPECT_EQ(screen.at(160, 100 - vertical), 3) << "r = " << r;
    // A blank pixel above the top pins the height exactly: for r = 33, 7157 / 256 = 27.96 must be
    // cut to 27, not rounded to 28.
    EXPECT_EQ(screen.at(160, 100 - vertical - 1), 0) << "r = " << r;
  }
}

}  // namespace
}  // namespace zkv
