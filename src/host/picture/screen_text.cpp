// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/picture/screen_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "machine/font.h"
#include "machine/text_screen.h"

namespace zkv {

namespace {

// Rebuilds each 8x8 cell of a frame as a glyph of one bit per pixel, then looks that glyph up in
// the font by comparing it with the printable characters.
constexpr int cell = 8;

// The character whose glyph is `rows`, or a space when no printable one has it.
char characterOf(const Glyph& rows) {
  // The space, 32, is left out because it is the fallback; the lowest matching code wins.
  for (int code = 33; code <= 126; ++code) {
    if (glyphFor(static_cast<std::uint8_t>(code)) == rows) return static_cast<char>(code);
  }
  return ' ';
}

}  // namespace

std::string screenText(const Screen::Pixels& pixels) {
  std::string text;
  text.reserve(static_cast<std::size_t>(text_rows) * (text_columns + 1));
  for (int row = 0; row < text_rows; ++row) {
    for (int column = 0; column < text_columns; ++column) {
      Glyph rows{};
      bool text_cell = true;
      bool blank = true;
      for (int y = 0; y < cell && text_cell; ++y) {
        const auto at = static_cast<std::size_t>((row * cell + y) * screen_width + column * cell);
        for (int x = 0; x < cell; ++x) {
          const std::uint8_t colour = pixels[at + x];
          if (colour == 3) {
            // The leftmost pixel is the top bit: x = 0 sets 0x80, x = 7 sets 0x01.
            rows[y] |= static_cast<std::uint8_t>(0x80 >> x);
            blank = false;
          } else if (colour != 0) {
            // One pixel of another colour rules out the cell, and clearing the flag ends the outer
            // loop too.
            text_cell = false;
            break;
          }
        }
      }
      text += text_cell && !blank ? characterOf(rows) : ' ';
    }
    text += '\n';
  }
  return text;
}

}  // namespace zkv
