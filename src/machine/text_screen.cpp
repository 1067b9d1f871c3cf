// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/text_screen.h"

#include <algorithm>
#include <cstdint>

#include "machine/font.h"

namespace zkv {

namespace {

// Paints text straight into the screen's pixels and moves a cursor the caller owns. printText
// draws one 8 x 8 cell per byte and steps the column; when a row is full it calls lineEnd, which
// moves down or scrolls.
constexpr int cell = 8;

void drawGlyph(Screen& screen, const TextCursor& cursor, std::uint8_t code) {
  const Glyph& glyph = glyphFor(code);
  const int left = (cursor.column - 1) * cell;
  const int top = (cursor.row - 1) * cell;
  for (int y = 0; y < cell; ++y) {
    for (int x = 0; x < cell; ++x) {
      // Bit 7 is the leftmost pixel. Clear bits are painted 0, so a glyph replaces whatever its
      // cell held.
      const bool set = (glyph[y] >> (7 - x)) & 1;
      screen.set(left + x, top + y, set ? 3 : 0);
    }
  }
}

}  // namespace

void lineEnd(Screen& screen, TextCursor& cursor) {
  cursor.column = 1;
  // Row 25 counts as 24, so a line end there scrolls too and leaves the cursor on row 24.
  const int row = std::min(cursor.row, text_area_rows);
  if (row < text_area_rows) {
    cursor.row = row + 1;
    return;
  }
  // Pixel rows 8..191 move up to 0..183; the bottom row of the text area comes in blank.
  auto& pixels = screen.pixels();
  const auto row_bytes = static_cast<std::ptrdiff_t>(screen_width) * cell;
  const auto area_end = row_bytes * text_area_rows;
  std::copy(pixels.begin() + row_bytes, pixels.begin() + area_end, pixels.begin());
  std::fill(pixels.begin() + area_end - row_bytes, pixels.begin() + area_end, 0);
  cursor.row = text_area_rows;
}

int printText(Screen& screen, TextCursor& cursor, std::string_view text, bool withLineEnd) {
  const int room = text_columns + 1 - cursor.column;
  // At column 35 room is 6: seven characters move to a fresh row, six stay and leave column 41.
  if (static_cast<int>(text.size()) > room && cursor.column != 1) lineEnd(screen, cursor);
  for (const char c : text) {
    if (cursor.column > text_columns) lineEnd(screen, cursor);
    drawGlyph(screen, cursor, static_cast<std::uint8_t>(c));
    ++cursor.column;
  }
  if (withLineEnd) lineEnd(screen, cursor);
  return static_cast<int>(text.size());
}

}  // namespace zkv
