// SPDX-License-Identifier: GPL-2.0-or-later
// The crisp scaler: the 320x200 picture at the 4:3 shape of a monitor of its time (pixels 5:6)
// in a picture of any size. Each source pixel is a box; a target pixel takes the light of the
// boxes it covers, averaged by area in linear light. That is the same as nearest neighbour up to
// the next whole multiple and then area-averaging down: an edge is soft by at most one target
// pixel, and at whole multiples (1600x1200 and its multiples) there is no blending at all.
// Pure: no SDL, so it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/screen.h"

namespace zkv {

// A rectangle of target pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The largest 4:3 rectangle centred in a drawable of that size; the rest is black. Called by
// the presenters at every resize; a few operations.
PixelRect fitPicture(int drawable_width, int drawable_height);

// Where a 32-bit pixel of the target keeps its channels; the other bits are set.
struct PixelLayout {
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
};

class PictureScaler {
 public:
  // A scaler onto a picture of width x height pixels (each at least 1). Called by the
  // presenters at every resize; builds the tap tables, O(width + height).
  PictureScaler(int width, int height, PixelLayout layout);

  // Draws into `pixels` (pitch in pixels) what differs between `screen` and the screen of the
  // last draw (everything on the first draw and after redrawAll); returns the changed
  // rectangles of the picture, top to bottom, not overlapping. Called by the presenters for
  // every frame they show; costs in proportion to the area that changed.
  std::vector<PixelRect> draw(const Screen& screen, std::uint32_t* pixels,
                              std::ptrdiff_t pitch_pixels);
  // The next draw redraws the whole picture (the target lost its pixels). Costs nothing.
  void redrawAll() { redraw_all_ = true; }

  // The picture's size in target pixels.
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // One axis: which source pixels each target pixel covers, and how much of it (in 1/65536).
  struct Axis {
    std::vector<int> first;             // per target pixel: its first source pixel
    std::vector<int> count;             // per target pixel: how many source pixels it covers
    std::vector<std::size_t> offset;    // per target pixel: where its weights start
    std::vector<std::uint32_t> weight;  // all weights, summing to 65536 per target pixel
    std::vector<int> first_target;      // per source pixel: the first target pixel it touches
    std::vector<int> last_target;       // per source pixel: the last target pixel it touches
  };
  static Axis makeAxis(int source_size, int target_size);

  // Recomputes the horizontally scaled copy of source row `row`, target columns x0..x1.
  void scaleRow(const Screen& screen, int row, int x0, int x1);
  // Writes target row y, columns x0..x1, from the scaled rows.
  void writeRow(int y, int x0, int x1, std::uint32_t* pixels, std::ptrdiff_t pitch_pixels) const;
  std::uint32_t pack(unsigned r, unsigned g, unsigned b) const;

  int width_;
  int height_;
  PixelLayout layout_;
  Axis columns_;
  Axis rows_;
  std::uint32_t palette_packed_[4];
  std::uint16_t palette_linear_[4][3];
  // Per source row, the row scaled to the target's width: packed and in linear light.
  std::vector<std::uint32_t> packed_rows_;
  std::vector<std::uint16_t> linear_rows_;
  Screen last_;
  bool redraw_all_ = true;
};

}  // namespace zkv
