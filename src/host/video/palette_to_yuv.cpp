// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/palette_to_yuv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/palette.h"
#include "machine/timing.h"

namespace zkv {

namespace {

struct Yuv {
  std::uint8_t y, u, v;
};

// swscale's own integer BT.601 limited-range conversion of a palette entry (15 fractional
// bits, its rounding constants), so that the colours match the ones it produced.
constexpr int coefficient(double weight, double range) {
  return static_cast<int>(weight * range / 255 * (1 << 15) + 0.5);
}
constexpr std::uint8_t clip(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}
constexpr Yuv toYuv(Rgb c) {
  const int r = c.r;
  const int g = c.g;
  const int b = c.b;
  const int y = coefficient(0.299, 219) * r + coefficient(0.587, 219) * g +
                coefficient(0.114, 219) * b + (33 << 14);
  const int u = -coefficient(0.169, 224) * r - coefficient(0.331, 224) * g +
                coefficient(0.500, 224) * b + (257 << 14);
  const int v = coefficient(0.500, 224) * r - coefficient(0.419, 224) * g -
                coefficient(0.081, 224) * b + (257 << 14);
  return {clip(y >> 15), clip(u >> 15), clip(v >> 15)};
}

// Every byte value: the four colours, then black.
constexpr std::array<Yuv, 256> makeYuvTable() {
  std::array<Yuv, 256> table{};
  table.fill(toYuv({0, 0, 0}));
  for (std::size_t i = 0; i < cga_palette.size(); ++i) table[i] = toYuv(cga_palette[i]);
  return table;
}
constexpr std::array<Yuv, 256> yuv_table = makeYuvTable();

// swscale's point sampling: the source position of each output pixel's centre in 16.16 fixed
// point with its rounded step, clamped to the picture. At large factors the rounded step
// drifts a pixel from the exact division; matching it keeps the bytes the same.
std::vector<int> pointSamples(int source, int target) {
  std::vector<int> map(static_cast<std::size_t>(target));
  const std::int64_t step = ((std::int64_t{source} << 16) + target / 2) / target;
  // Both sample positions at the pixel centre: 128/256 of a pixel.
  std::int64_t position = ((128 * step) >> 8) - ((128 * 0x8000LL) >> 7);
  for (int& s : map) {
    s = std::clamp(static_cast<int>((position + (1 << 15)) >> 16), 0, source - 1);
    position += step;
  }
  return map;
}

// One output row from one source row through a plane's column map and channel.
template <std::uint8_t Yuv::*channel>
void convertRow(const std::uint8_t* source_row, const std::vector<int>& columns,
                std::uint8_t* out) {
  for (const int column : columns) *out++ = yuv_table[source_row[column]].*channel;
}

template <std::uint8_t Yuv::*channel>
void convertPlane(const std::uint8_t* pixels, const std::vector<int>& columns,
                  const std::vector<int>& rows, std::uint8_t* plane, int stride) {
  int previous_row = -1;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride;
    // Rows from the same source row are copies of the first.
    if (rows[y] == previous_row) {
      std::memcpy(out, out - stride, columns.size());
      continue;
    }
    previous_row = rows[y];
    convertRow<channel>(pixels + static_cast<std::ptrdiff_t>(rows[y]) * screen_width, columns, out);
  }
}

}  // namespace

PaletteToYuv::PaletteToYuv(int width, int height)
    : luma_columns_(pointSamples(screen_width, width)),
      luma_rows_(pointSamples(screen_height, height)),
      chroma_columns_(pointSamples(screen_width, width / 2)),
      chroma_rows_(pointSamples(screen_height, height / 2)) {}

void PaletteToYuv::convert(const std::uint8_t* pixels, std::uint8_t* const planes[3],
                           const int strides[3]) const {
  convertPlane<&Yuv::y>(pixels, luma_columns_, luma_rows_, planes[0], strides[0]);
  convertPlane<&Yuv::u>(pixels, chroma_columns_, chroma_rows_, planes[1], strides[1]);
  convertPlane<&Yuv::v>(pixels, chroma_columns_, chroma_rows_, planes[2], strides[2]);
}

}  // namespace zkv
