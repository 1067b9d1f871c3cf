// SPDX-License-Identifier: GPL-2.0-or-later
// Layout rules of the 8x8 font: which codes have shapes, and the cells every shape leaves clear
// so characters on the text grid never touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include "machine/font.h"

namespace zkv {
namespace {

constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;
constexpr std::string_view kDescenders = "gjpqy";  // the only shapes allowed into row 7

bool isBlank(const Glyph& glyph) {
  for (const std::uint8_t row : glyph) {
    if (row != 0) return false;
  }
  return true;
}

TEST(Font, BlankAndUnprintableCodesHaveNoPixels) {
  for (int code = 0; code < 256; ++code) {
    if (code > kFirstPrintable && code <= kLastPrintable) continue;
    EXPECT_TRUE(isBlank(glyphFor(static_cast<std::uint8_t>(code)))) << "code " << code;
  }
}

TEST(Font, EveryPrintableCharacterHasItsOwnVisibleShape) {
  std::set<Glyph> seen;
  for (int code = kFirstPrintable + 1; code <= kLastPrintable; ++code) {
    const Glyph& glyph = glyphFor(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(isBlank(glyph)) << "'" << static_cast<char>(code) << "'";
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << static_cast<char>(code) << "' repeats a shape";
  }
}

// Column 7 is clear everywhere; row 7 is clear except under the lowercase descenders, which do
// reach it.
TEST(Font, RightColumnAndBottomRowAreSpacing) {
  for (int code = 0; code < 256; ++code) {
    const Glyph& glyph = glyphFor(static_cast<std::uint8_t>(code));
    const char ch = static_cast<char>(code);
    for (const std::uint8_t row : glyph) EXPECT_EQ(row & 0x01U, 0U) << "code " << code;
    const bool descender = kDescenders.find(ch) != std::string_view::npos;
    EXPECT_EQ(glyph[7] != 0, descender) << "code " << code;
  }
}

TEST(Font, NoShapeIsTallerThanSevenRows) {
  for (int code = kFirstPrintable + 1; code <= kLastPrintable; ++code) {
    const Glyph& glyph = glyphFor(static_cast<std::uint8_t>(code));
    int top = 8;
    int bottom = -1;
    for (int row = 0; row < 8; ++row) {
      if (glyph[row] == 0) continue;
      top = std::min(top, row);
      bottom = row;
    }
    EXPECT_LE(bottom - top + 1, 7) << "'" << static_cast<char>(code) << "'";
  }
}

}  // namespace
}  // namespace zkv
