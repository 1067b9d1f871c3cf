// SPDX-License-Identifier: GPL-2.0-or-later
// The screen sampled by area onto the pixel grid of the terminal's cells, 8x8 pixels a cell as
// chafa's symbols are made: each target pixel is the average of the screen pixels it covers,
// so that a thin line stays a partial cover where the cells are fewer than the pixels. Since
// every cell's pixels are known alone, a few cells can be drawn without their row. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/screen.h"

namespace zkv {

// The pixels of one cell of a symbols canvas, in each direction.
inline constexpr int cell_pixels = 8;

class CellSampler {
 public:
  // For a picture of cols x rows cells. Called when the picture is placed; linear in the cells.
  CellSampler(int cols, int rows);

  // The RGB pixels of cells first_col..end_col-1 of row `row`: (end_col - first_col) * 8 wide,
  // 8 high, into `rgb`. Called for each block of cells that changed; linear in their pixels.
  void sample(const Screen& screen, int row, int first_col, int end_col,
              std::vector<std::uint8_t>& rgb) const;
  // Whether the screen pixels those cells are made of differ between two screens.
  bool changed(const Screen& now, const Screen& before, int row, int first_col, int end_col) const;

 private:
  // One axis: for each target pixel, the source pixels it covers and by how much.
  struct Taps {
    Taps(int source, int target);
    std::vector<int> first;   // per target pixel, its first entry in index and weight
    std::vector<int> index;   // the source pixel
    std::vector<int> weight;  // its share, in 1/target of a source pixel
    int total = 0;            // the shares of one target pixel together
  };
  Taps x_;
  Taps y_;
};

}  // namespace zkv
