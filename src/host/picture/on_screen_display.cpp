// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/picture/on_screen_display.h"

#include <algorithm>
#include <vector>

#include "machine/font.h"

namespace zkv {

namespace {

// The middle dot, which the show's font (printable ASCII) lacks: two by two in the middle.
constexpr Glyph middle_dot = {0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00};

// The complement of the three channel masks sets every bit outside them, for black as well as for
// white. With the default shifts, level 0 gives 0xFF000000 and level 255 gives 0xFFFFFFFF; a level
// above 255 would spill into a neighbouring channel.
std::uint32_t packed(PixelLayout layout, unsigned level) {
  const std::uint32_t channels =
      (0xFFu << layout.red_shift) | (0xFFu << layout.green_shift) | (0xFFu << layout.blue_shift);
  return ~channels | (level << layout.red_shift) | (level << layout.green_shift) |
         (level << layout.blue_shift);
}

}  // namespace

std::vector<const Glyph*> osdGlyphs(std::string_view text) {
  std::vector<const Glyph*> glyphs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length is tested before the second byte is read, so a lone 0xC2 at the end becomes '?'.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB7) {
      glyphs.push_back(&middle_dot);
      ++i;
    } else if (c >= 32 && c < 127) {
      glyphs.push_back(&glyphFor(c));
    } else if (c < 0x80 || c >= 0xC0) {
      // Continuation bytes (0x80 to 0xBF) match no branch and add nothing: the bytes C3 A9 give
      // one '?'. Control characters and 127 land here too.
      glyphs.push_back(&glyphFor('?'));  // one per character, not per byte
    }
  }
  return glyphs;
}

int osdPixelSize(int picture_height) {
  // Rounds to the nearest multiple of 360: 539 gives 1, 540 gives 2. Below 180 the division gives
  // 0, which max lifts to 1.
  return std::max(1, (picture_height + 180) / 360);
}

std::size_t osdColumns(int width, int height) {
  const int size = osdPixelSize(height);
  // The margin on the left, the band's padding either side.
  const int room = width - 4 * size - 2 * 2 * size;
  // At 320x200 the size is 1, the room 320 - 4 - 4 = 312, and 39 characters fit.
  return room > 0 ? static_cast<std::size_t>(room / (8 * size)) : 0;
}

PixelRect drawOsdText(std::string_view text, std::uint32_t* pixels, std::ptrdiff_t pitch_pixels,
                      int width, int height, PixelLayout layout) {
  const std::vector<const Glyph*> glyphs = osdGlyphs(text);
  if (glyphs.empty() || width <= 0 || height <= 0) return {};
  const int size = osdPixelSize(height);
  const int margin = 4 * size;
  const int pad = 2 * size;
  PixelRect band{margin, margin, static_cast<int>(glyphs.size()) * 8 * size + 2 * pad,
                 8 * size + 2 * pad};
  // The limits turn negative when the margin alone exceeds the picture, which the check below
  // catches.
  band.width = std::min(band.width, width - band.x);
  band.height = std::min(band.height, height - band.y);
  if (band.width <= 0 || band.height <= 0) return {};
  const std::uint32_t black = packed(layout, 0);
  const std::uint32_t white = packed(layout, 255);
  for (int y = 0; y < band.height; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(band.y + y) * pitch_pixels + band.x;
    const int glyph_row = (y - pad) / size;
    // Division truncates towards zero, so a y just above the text would also give glyph row 0;
    // hence the test on y itself.
    const bool in_text = y >= pad && glyph_row < 8;
    for (int x = 0; x < band.width; ++x) {
      std::uint32_t colour = black;
      if (in_text && x >= pad) {
        const int column = (x - pad) / size;
        const std::size_t index = static_cast<std::size_t>(column / 8);
        // The right padding falls past the last glyph, so the index is checked before the glyph is
        // read. The high bit is the leftmost pixel.
        if (index < glyphs.size() && ((*glyphs[index])[glyph_row] & (0x80 >> (column % 8))) != 0) {
          colour = white;
        }
      }
      row[x] = colour;
    }
  }
  return band;
}

}  // namespace zkv
