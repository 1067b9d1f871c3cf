// SPDX-License-Identifier: GPL-2.0-or-later
// The 8x8 character font of the text services.
#pragma once

#include <array>
#include <cstdint>

namespace zkv {

using Glyph = std::array<std::uint8_t, 8>;

// The glyph of a character code, top row first, bit 7 the leftmost pixel. Codes 32 to 126 have
// their own shapes; the blank (32) and every other code have no set pixels. Used by printText.
const Glyph& glyphFor(std::uint8_t code);

}  // namespace zkv
