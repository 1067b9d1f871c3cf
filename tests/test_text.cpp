// SPDX-License-Identifier: GPL-2.0-or-later
// Text cells, the cursor, line ends and scrolling, and the string operations.
#include <gtest/gtest.h>

#include <string>

#include "case_names.h"
#include "machine/font.h"
#include "machine/strings.h"
#include "machine/text_screen.h"
#include "show_fixture.h"

namespace zkv {
namespace {

using testing::PrintTo;

// A cell is painted with its glyph: set bits colour 3, everything else colour 0.
bool cellShows(const Screen& screen, int row, int column, char c) {
  const Glyph& glyph = glyphFor(static_cast<std::uint8_t>(c));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // A glyph row's high bit is its leftmost pixel, so x 0 tests bit 7. Rows and columns count
      // from 1: the cell at row 3, column 5 starts at pixel (32, 16).
      const int want = ((glyph[y] >> (7 - x)) & 1) ? 3 : 0;
      if (screen.at((column - 1) * 8 + x, (row - 1) * 8 + y) != want) return false;
    }
  }
  return true;
}

struct PrintCase {
  const char* name;
  TextCursor start;
  std::string text;
  bool line_end;
  TextCursor end;
};

class PrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintTest, LeavesTheCursorThere) {
  const PrintCase& c = GetParam();
  Screen screen;
  TextCursor cursor = c.start;
  printText(screen, cursor, c.text, c.line_end);
  EXPECT_EQ(cursor.row, c.end.row) << c.name;
  EXPECT_EQ(cursor.column, c.end.column) << c.name;
}

// Text that does not fit in the rest of the row moves down whole instead of being split: "abcde"
// from column 38 would need column 42, so it fills columns 1-5 of row 2 and ends at column 6. From
// column 36 it ends exactly in column 40. Only text longer than a row is split, 45 characters into
// 40 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cursor, PrintTest,
    ::testing::Values(
        // 40 characters fill the row and stay on it; the next line end goes down one row only.
        PrintCase{"full row", {2, 1}, std::string(40, 'x'), false, {2, 41}},
        PrintCase{"full row, line end", {2, 1}, std::string(40, 'x'), true, {3, 1}},
        PrintCase{"empty with line end", {1, 1}, "", true, {2, 1}},
        PrintCase{"too long for the room", {1, 38}, "abcde", false, {2, 6}},
        PrintCase{"just fits", {1, 36}, "abcde", false, {1, 41}},
        PrintCase{"longer than a row", {1, 1}, std::string(45, 'x'), false, {2, 6}}),
    testing::CaseName{});

TEST(PrintText, BlankClearsItsCellEmptyStringClearsNothing) {
  Screen screen;
  // Printing writes only colours 0 and 3, so each painted cell takes exactly 64 pixels away from
  // the count of colour 2.
  screen.fillBox(0, 0, 319, 199, 2);
  TextCursor cursor{3, 5};
  printText(screen, cursor, "", false);
  EXPECT_EQ(testing::setPixels(screen, 2).size(), 320u * 200u);
  printText(screen, cursor, " A", false);
  EXPECT_TRUE(cellShows(screen, 3, 5, ' '));
  EXPECT_TRUE(cellShows(screen, 3, 6, 'A'));
  EXPECT_EQ(testing::setPixels(screen, 2).size(), 320u * 200u - 2 * 64);
}

TEST(LineEnd, OnRow24ScrollsTheTextAreaButNotRow25) {
  Screen screen;
  TextCursor cursor;
  // Rows 1 to 25 are marked A to Y, without line ends so that nothing scrolls while they are
  // filled.
  for (int row = 1; row <= 25; ++row) {
    cursor = {row, 1};
    printText(screen, cursor, std::string(1, static_cast<char>('A' + row - 1)), false);
  }
  cursor = {24, 7};
  lineEnd(screen, cursor);
  EXPECT_EQ(cursor, (TextCursor{24, 1}));
  for (int row = 1; row <= 22; ++row) {
    // After the scroll a row shows the letter of the row below it: row 1 has B, row 22 has W.
    EXPECT_TRUE(cellShows(screen, row, 1, static_cast<char>('A' + row))) << "row " << row;
  }
  EXPECT_TRUE(cellShows(screen, 23, 1, 'X'));
  EXPECT_TRUE(cellShows(screen, 24, 1, ' '));
  EXPECT_TRUE(cellShows(screen, 25, 1, 'Y'));
  // Row 25 counts as row 24 for a line end.
  cursor = {25, 3};
  lineEnd(screen, cursor);
  EXPECT_EQ(cursor, (TextCursor{24, 1}));
}

TEST(Strings, SubstringLengthEqualityFromCode) {
  const std::string text(739, 'x');
  // Positions count from 1. Position 699 still has 41 characters left, enough for 40; 740 is just
  // past the end and gives an empty string, and a length beyond the end is cut short.
  EXPECT_EQ(substring(text, 699, 40).size(), 40u);
  EXPECT_EQ(substring(text, 740, 40), "");
  EXPECT_EQ(substring("abc", 2, 5), "bc");
  EXPECT_EQ(length(text), 739);
  const std::string ctrl_c = characterFromCode(3);
  EXPECT_NE(ctrl_c, "");
  EXPECT_NE(ctrl_c, ctrl_c + "a");
  EXPECT_EQ(ctrl_c, std::string(1, '\x03'));
}

}  // namespace
}  // namespace zkv
