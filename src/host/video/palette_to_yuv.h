// SPDX-License-Identifier: GPL-2.0-or-later
// The screen's colour numbers straight into the 4:2:0 planes of an exact enlargement: the
// palette looked up as BT.601 limited-range Y, Cb, Cr and the nearest-neighbour enlargement
// done in the same pass, with no RGB picture in between.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zkv {

class PaletteToYuv {
 public:
  // For a width x height that is a whole multiple of 320x200 (even both ways). Picks every output
  // pixel's source pixel the way swscale's point sampling does, so the planes are the bytes it
  // wrote. Called once when a recording opens.
  PaletteToYuv(int width, int height);

  // Writes the three planes (Y at width x height, Cb and Cr at half each way) from 320x200
  // colour numbers; bytes above 3 count as black. Called once per frame on the conversion
  // thread; about a millisecond at 1600x1200.
  void convert(const std::uint8_t* pixels, std::uint8_t* const planes[3],
               const int strides[3]) const;

 private:
  // Source column or row for each output column or row, luma and chroma.
  std::vector<int> luma_columns_;
  std::vector<int> luma_rows_;
  std::vector<int> chroma_columns_;
  std::vector<int> chroma_rows_;
};

}  // namespace zkv
