// SPDX-License-Identifier: GPL-2.0-or-later
// The colours the show is seen in: the adapter's palette in the mode the show uses.
#pragma once

#include <array>
#include <cstdint>

namespace zkv {

struct Rgb {
  std::uint8_t r, g, b;
};
// Colour numbers 0..3: black, light cyan, light magenta, white. Every output (PNG frames, the
// video, the window) takes its colours from here.
inline constexpr std::array<Rgb, 4> cga_palette = {
    {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}}};

}  // namespace zkv
