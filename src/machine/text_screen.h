// SPDX-License-Identifier: GPL-2.0-or-later
// Text on the graphics screen: 40 x 25 cells of 8 x 8 pixels, one cursor, scrolling rows 1-24.
#pragma once

#include <string_view>

#include "machine/screen.h"

namespace zkv {

inline constexpr int text_columns = 40;
inline constexpr int text_rows = 25;
// Rows 1 to 24 scroll; row 25 lies outside the text area.
inline constexpr int text_area_rows = 24;

struct TextCursor {
  int row = 1;
  int column = 1;  // 41: the row is full and no line end has happened yet
  friend bool operator==(const TextCursor&, const TextCursor&) = default;
  template <class Archive>
  void state(Archive& a) {
    a(row, column);
  }
};

// Draws text at the cursor (breaking rows and scrolling as needed), then a line end if asked.
// Returns the number of characters drawn. Used by the machine's printText.
int printText(Screen& screen, TextCursor& cursor, std::string_view text, bool withLineEnd);

// Column 1 of the next row; on row 24 (or 25) the text area scrolls up one row instead.
void lineEnd(Screen& screen, TextCursor& cursor);

}  // namespace zkv
