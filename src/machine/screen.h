// SPDX-License-Identifier: GPL-2.0-or-later
// The 320x200 four-colour raster and its pixel rules: which pixels a line, a box or a head
// covers, how coordinates are rounded and what is clipped.
#pragma once

#include <array>
#include <cstdint>

#include "machine/timing.h"

namespace zkv {

class Screen {
 public:
  using Pixels = std::array<std::uint8_t, screen_width * screen_height>;

  // Every pixel colour 0. Used by setGraphicsMode and clearScreen.
  void clear() { pixels_.fill(0); }

  // The solid one-pixel line between two points, both ends included, clipped to the screen;
  // returns the number of points plotted (the machine's cost depends on it).
  int drawLine(float x1, float y1, float x2, float y2, std::int16_t colour);
  // The rectangle spanned by two corners in any order, edges included; returns pixels filled.
  int fillBox(float x1, float y1, float x2, float y2, std::int16_t colour);
  // The head's ellipse: horizontal radius the rounded radius, vertical radius scaled by
  // 213/256; returns the points plotted, points that coincide counted each time.
  int drawCircle(float cx, float cy, float radius, std::int16_t colour);

  std::uint8_t at(int x, int y) const { return pixels_[y * screen_width + x]; }
  void set(int x, int y, std::uint8_t colour) { pixels_[y * screen_width + x] = colour; }
  const Pixels& pixels() const { return pixels_; }
  Pixels& pixels() { return pixels_; }

  friend bool operator==(const Screen&, const Screen&) = default;

  // The pixels, as every state list stores them (state_archive.h).
  template <class Archive>
  void state(Archive& a) {
    a.pixels(pixels_);
  }

 private:
  // Colours beyond 0..3 keep their low two bits, as the adapter's two bits per pixel do.
  void plot(int x, int y, std::int16_t colour) {
    pixels_[y * screen_width + x] = static_cast<std::uint8_t>(colour & 3);
  }
  Pixels pixels_{};
};

// A coordinate passed as a single, rounded to a pixel (halves to even) and used as 16 bits.
std::int16_t pixelCoordinate(float value);

}  // namespace zkv
