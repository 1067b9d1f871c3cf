// SPDX-License-Identifier: GPL-2.0-or-later
// The words on the picture read back from its pixels: what printText drew comes back, and
// cells a figure has touched read as blanks.
#include <gtest/gtest.h>

#include <string>

#include "host/picture/screen_text.h"
#include "machine/text_screen.h"

namespace zkv {
namespace {

std::string rowOf(const std::string& text, int row) {
  return text.substr(static_cast<std::size_t>(row - 1) * (text_columns + 1), text_columns);
}

TEST(ScreenText, EveryPrintableCharacterReadsBack) {
  Screen screen;
  TextCursor cursor;
  std::string all;
  for (int code = 32; code <= 126; ++code) all += static_cast<char>(code);
  printText(screen, cursor, all, true);
  const std::string text = screenText(screen.pixels());
  EXPECT_EQ(rowOf(text, 1) + rowOf(text, 2) + rowOf(text, 3).substr(0, all.size() - 80), all);
  EXPECT_EQ(rowOf(text, 4), std::string(text_columns, ' '));
  EXPECT_EQ(text.size(), static_cast<std::size_t>(text_rows) * (text_columns + 1));
}

struct SpoiltCase {
  const char* name;
  int x, y;  // a pixel set to `colour`; row 2 holds " ZKV" (the K in x 16-23, y 8-15)
  std::uint8_t colour;
  const char* row2;
};

class ScreenTextSpoilt : public ::testing::TestWithParam<SpoiltCase> {};

TEST_P(ScreenTextSpoilt, CellsAFigureTouchedAreBlank) {
  const SpoiltCase& c = GetParam();
  Screen screen;
  TextCursor cursor{2, 1};
  printText(screen, cursor, " ZKV", false);
  screen.set(c.x, c.y, c.colour);
  EXPECT_EQ(rowOf(screenText(screen.pixels()), 2).substr(0, 5), std::string(c.row2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTextSpoilt,
    ::testing::Values(SpoiltCase{"untouched", 0, 0, 0, " ZKV "},
                      SpoiltCase{"cyan_pixel", 17, 9, 1, " Z V "},
                      SpoiltCase{"magenta_pixel", 23, 15, 2, " Z V "},
                      SpoiltCase{"white_pixel_off_the_glyph", 23, 8, 3, " Z V "},
                      SpoiltCase{"a_figure_in_a_blank_cell", 36, 12, 3, " ZKV "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zkv
