// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/cell_sampler.h"

#include <algorithm>

#include "machine/palette.h"

namespace zkv {

// Works out once, for each axis, which source pixels a target pixel overlaps and by how much, in
// whole numbers. sample() multiplies the two axes' weights into an area average, and changed()
// reads the same tables to compare just the source pixels under a range of cells. Both need a
// range inside the grid given to the constructor.
CellSampler::Taps::Taps(int source, int target) : total(source) {
  // Target pixel o covers [o * source, (o + 1) * source) in units of 1/target of a source pixel;
  // source pixel i covers [i * target, (i + 1) * target).
  for (long o = 0; o < target; ++o) {
    first.push_back(static_cast<int>(index.size()));
    const long from = o * source;
    const long to = (o + 1) * source;
    // With source 3 and target 2, pixel 0 covers [0, 3) and takes source 0 by 2 and source 1 by 1;
    // pixel 1 covers [3, 6) and takes source 1 by 1 and source 2 by 2.
    for (long i = from / target; i * target < to; ++i) {
      index.push_back(static_cast<int>(i));
      weight.push_back(
          static_cast<int>(std::min(to, (i + 1) * target) - std::max(from, i * target)));
    }
  }
  // One closing entry, so that first[o + 1] also ends the last pixel's run.
  first.push_back(static_cast<int>(index.size()));
}

CellSampler::CellSampler(int cols, int rows)
    : x_(screen_width, std::max(cols, 1) * cell_pixels),
      y_(screen_height, std::max(rows, 1) * cell_pixels) {}

void CellSampler::sample(const Screen& screen, int row, int first_col, int end_col,
                         std::vector<std::uint8_t>& rgb) const {
  const int width = (end_col - first_col) * cell_pixels;
  rgb.resize(static_cast<std::size_t>(width) * cell_pixels * 3);
  // Each axis's weights add up to its total, so the products add up to this; adding half of it
  // below rounds to nearest.
  const int divisor = x_.total * y_.total;
  std::uint8_t* out = rgb.data();
  for (int oy = row * cell_pixels; oy < (row + 1) * cell_pixels; ++oy) {
    for (int ox = first_col * cell_pixels; ox < end_col * cell_pixels; ++ox) {
      int r = 0;
      int g = 0;
      int b = 0;
      for (int ty = y_.first[oy]; ty < y_.first[oy + 1]; ++ty) {
        const std::uint8_t* line = screen.pixels().data() + y_.index[ty] * screen_width;
        for (int tx = x_.first[ox]; tx < x_.first[ox + 1]; ++tx) {
          const int w = x_.weight[tx] * y_.weight[ty];
          const Rgb& colour = cga_palette[line[x_.index[tx]] & 3];
          r += colour.r * w;
          g += colour.g * w;
          b += colour.b * w;
        }
      }
      *out++ = static_cast<std::uint8_t>((r + divisor / 2) / divisor);
      *out++ = static_cast<std::uint8_t>((g + divisor / 2) / divisor);
      *out++ = static_cast<std::uint8_t>((b + divisor / 2) / divisor);
    }
  }
}

bool CellSampler::changed(const Screen& now, const Screen& before, int row, int first_col,
                          int end_col) const {
  const int x0 = x_.index[x_.first[first_col * cell_pixels]];
  // The last source pixel touched, plus one as an exclusive end; a source pixel straddling two
  // cells counts for both.
  const int x1 = x_.index[x_.first[end_col * cell_pixels] - 1] + 1;
  const int y0 = y_.index[y_.first[row * cell_pixels]];
  const int y1 = y_.index[y_.first[(row + 1) * cell_pixels] - 1] + 1;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* a = now.pixels().data() + y * screen_width;
    const std::uint8_t* b = before.pixels().data() + y * screen_width;
    if (!std::equal(a + x0, a + x1, b + x0)) return true;
  }
  return false;
}

}  // namespace zkv
