// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/picture/picture_scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "machine/palette.h"

namespace zkv {

namespace {

// Full weight in 16-bit fixed point; the weights of one target pixel add up to exactly this.
constexpr std::uint32_t weight_one = 65536;

// Colours are mixed in linear light, since averaging the encoded sRGB values would make blended
// edges too dark.
double linearFromSrgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgbFromLinear(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

using SrgbTable = std::array<std::uint8_t, 65536>;

// Linear light in 1/65535 back to an sRGB channel value.
const SrgbTable& srgbTable() {
  // Built once, on first use, so that blending a pixel costs three lookups instead of three calls
  // of pow.
  static const SrgbTable table = [] {
    SrgbTable t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<std::uint8_t>(std::lround(srgbFromLinear(i / 65535.0) * 255.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

PixelRect fitPicture(int drawable_width, int drawable_height) {
  if (drawable_width <= 0 || drawable_height <= 0) return {};
  // The width is limited by the height first, then the height follows from the width, rounded.
  // 1920x1080 gives 1440x1080 at x 240; 1000x1000 gives 1000x750 at y 125.
  const long long w = std::min<long long>(drawable_width, drawable_height * 4LL / 3);
  const long long h = std::min<long long>(drawable_height, (w * 3 + 2) / 4);
  return PixelRect{static_cast<int>((drawable_width - w) / 2),
                   static_cast<int>((drawable_height - h) / 2), static_cast<int>(w),
                   static_cast<int>(h)};
}

// Finds the source pixels under each target pixel and their weights, kept in one flat list from
// offset on, and the reverse: the first and last target pixel that each source pixel touches, from
// which draw gets its rectangles. With 200 source and 300 target rows, target row 1 covers [200,
// 400) and takes 100 units from each of source rows 0 and 1, so each weighs 32768.
PictureScaler::Axis PictureScaler::makeAxis(int source_size, int target_size) {
  // Target pixel j covers [j*n, (j+1)*n) and source pixel i covers [i*m, (i+1)*m), both in
  // units of 1/m of a source pixel: the overlaps are exact integers.
  const long long n = source_size;
  const long long m = target_size;
  Axis axis;
  axis.first.resize(static_cast<std::size_t>(m));
  axis.count.resize(static_cast<std::size_t>(m));
  axis.offset.resize(static_cast<std::size_t>(m));
  axis.first_target.assign(static_cast<std::size_t>(n), -1);
  axis.last_target.assign(static_cast<std::size_t>(n), -1);
  for (long long j = 0; j < m; ++j) {
    const long long lo = j * n;
    const long long hi = (j + 1) * n;
    const long long i0 = lo / m;
    // The range is half open: with hi - 1, a target pixel that ends exactly on a source boundary
    // does not take in the next pixel at zero weight.
    const long long i1 = (hi - 1) / m;
    const auto ju = static_cast<std::size_t>(j);
    axis.first[ju] = static_cast<int>(i0);
    axis.count[ju] = static_cast<int>(i1 - i0 + 1);
    axis.offset[ju] = axis.weight.size();
    std::uint32_t sum = 0;
    for (long long i = i0; i <= i1; ++i) {
      const long long overlap = std::min(hi, (i + 1) * m) - std::max(lo, i * m);
      std::uint32_t w = static_cast<std::uint32_t>(overlap * weight_one / n);
      // The last weight takes what truncation left over, so the sum is exact: three equal parts
      // become 21845, 21845 and 21846. Otherwise blends would come out slightly dark.
      if (i == i1) w = weight_one - sum;
      sum += w;
      axis.weight.push_back(w);
      const auto iu = static_cast<std::size_t>(i);
      // Targets are visited in rising order, so the first write is the lowest and the later ones
      // leave the highest in last_target.
      if (axis.first_target[iu] < 0) axis.first_target[iu] = static_cast<int>(j);
      axis.last_target[iu] = static_cast<int>(j);
    }
  }
  return axis;
}

PictureScaler::PictureScaler(int width, int height, PixelLayout layout)
    : width_(width),
      height_(height),
      layout_(layout),
      columns_(makeAxis(screen_width, std::max(width, 1))),
      rows_(makeAxis(screen_height, std::max(height, 1))) {
  // The axes are already built by now; the max with 1 in the initialisers keeps makeAxis from
  // dividing by zero before this throws.
  if (width < 1 || height < 1) throw std::invalid_argument("picture size must be at least 1x1");
  for (int p = 0; p < 4; ++p) {
    const Rgb c = cga_palette[p];
    palette_packed_[p] = pack(c.r, c.g, c.b);
    const unsigned char channels[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
      palette_linear_[p][k] =
          static_cast<std::uint16_t>(std::lround(linearFromSrgb(channels[k] / 255.0) * 65535.0));
    }
  }
  // Each source row keeps its horizontally scaled form between draws, so a target row that mixes a
  // changed and an unchanged row finds both ready.
  packed_rows_.resize(static_cast<std::size_t>(screen_height) * width_);
  linear_rows_.resize(static_cast<std::size_t>(screen_height) * width_ * 3);
}

// The channels are shifted in unmasked, so each must be 0 to 255.
std::uint32_t PictureScaler::pack(unsigned r, unsigned g, unsigned b) const {
  const std::uint32_t channel_bits =
      (0xFFu << layout_.red_shift) | (0xFFu << layout_.green_shift) | (0xFFu << layout_.blue_shift);
  return ~channel_bits | (r << layout_.red_shift) | (g << layout_.green_shift) |
         (b << layout_.blue_shift);
}

// Rescales target columns x0 to x1, both included, of one source row. The packed form is for
// copying, the linear one for blending between rows in writeRow.
void PictureScaler::scaleRow(const Screen& screen, int row, int x0, int x1) {
  const std::uint8_t* source = &screen.pixels()[static_cast<std::size_t>(row) * screen_width];
  std::uint32_t* packed = &packed_rows_[static_cast<std::size_t>(row) * width_];
  std::uint16_t* linear = &linear_rows_[static_cast<std::size_t>(row) * width_ * 3];
  const SrgbTable& srgb = srgbTable();
  for (int x = x0; x <= x1; ++x) {
    const auto xu = static_cast<std::size_t>(x);
    const int first = columns_.first[xu];
    const int count = columns_.count[xu];
    const std::uint8_t colour = source[first];
    bool uniform = true;
    // Where the covered source pixels have one colour, the palette's own value is used, so flat
    // areas stay exact and skip the blend.
    for (int k = 1; k < count && uniform; ++k) uniform = source[first + k] == colour;
    std::uint16_t* out = &linear[xu * 3];
    if (uniform) {
      packed[xu] = palette_packed_[colour];
      std::memcpy(out, palette_linear_[colour], sizeof palette_linear_[colour]);
      continue;
    }
    const std::uint32_t* w = &columns_.weight[columns_.offset[xu]];
    for (int c = 0; c < 3; ++c) {
      // Starting at one half makes the shift by 16 round to nearest. Because the weights add up to
      // 65536, the result cannot exceed 65535.
      std::uint64_t sum = weight_one / 2;
      for (int k = 0; k < count; ++k)
        sum += std::uint64_t{w[k]} * palette_linear_[source[first + k]][c];
      out[c] = static_cast<std::uint16_t>(sum >> 16);
    }
    packed[xu] = pack(srgb[out[0]], srgb[out[1]], srgb[out[2]]);
  }
}

void PictureScaler::writeRow(int y, int x0, int x1, std::uint32_t* pixels,
                             std::ptrdiff_t pitch_pixels) const {
  const auto yu = static_cast<std::size_t>(y);
  const int first = rows_.first[yu];
  const int count = rows_.count[yu];
  std::uint32_t* out = pixels + pitch_pixels * y;
  const auto row = [&](int k) { return static_cast<std::size_t>(first + k) * width_; };
  // A target row inside a single source row needs no vertical blend, so the finished pixels are
  // copied.
  if (count == 1) {
    std::memcpy(out + x0, &packed_rows_[row(0) + x0], sizeof(std::uint32_t) * (x1 - x0 + 1));
    return;
  }
  const std::uint32_t* w = &rows_.weight[rows_.offset[yu]];
  const SrgbTable& srgb = srgbTable();
  for (int x = x0; x <= x1; ++x) {
    const auto xu = static_cast<std::size_t>(x);
    const std::uint32_t value = packed_rows_[row(0) + xu];
    bool uniform = true;
    for (int k = 1; k < count && uniform; ++k) uniform = packed_rows_[row(k) + xu] == value;
    if (uniform) {
      out[x] = value;
      continue;
    }
    unsigned channel[3];
    for (int c = 0; c < 3; ++c) {
      // Blends the linear rows, not the packed ones, so that the conversion to 8 bits happens
      // once, after both directions.
      std::uint64_t sum = weight_one / 2;
      for (int k = 0; k < count; ++k)
        sum += std::uint64_t{w[k]} * linear_rows_[(row(k) + xu) * 3 + c];
      channel[c] = srgb[sum >> 16];
    }
    out[x] = pack(channel[0], channel[1], channel[2]);
  }
}

// Writes only what differs from the screen of the previous call and returns the rectangles
// written. The target must therefore still hold the earlier picture, unless redraw_all_ is set.
std::vector<PixelRect> PictureScaler::draw(const Screen& screen, std::uint32_t* pixels,
                                           std::ptrdiff_t pitch_pixels) {
  // First every changed source row is rescaled, since a target row may mix two source rows;
  // runs of changed rows then become target rectangles.
  struct Run {
    int row0, row1, column0, column1;
  };
  std::vector<Run> runs;
  for (int r = 0; r < screen_height; ++r) {
    int c0 = 0;
    int c1 = screen_width - 1;
    if (!redraw_all_) {
      const std::uint8_t* now = &screen.pixels()[static_cast<std::size_t>(r) * screen_width];
      const std::uint8_t* before = &last_.pixels()[static_cast<std::size_t>(r) * screen_width];
      while (c0 < screen_width && now[c0] == before[c0]) ++c0;
      // Past this point the row holds at least one difference, which is what stops the backward
      // scan below without a bound.
      if (c0 == screen_width) continue;
      while (now[c1] == before[c1]) --c1;
    }
    scaleRow(screen, r, columns_.first_target[static_cast<std::size_t>(c0)],
             columns_.last_target[static_cast<std::size_t>(c1)]);
    // Adjacent changed rows join into one run that spans the columns of both, so a rectangle may
    // include unchanged pixels.
    if (!runs.empty() && runs.back().row1 == r - 1) {
      Run& run = runs.back();
      run.row1 = r;
      run.column0 = std::min(run.column0, c0);
      run.column1 = std::max(run.column1, c1);
    } else {
      runs.push_back({r, r, c0, c1});
    }
  }
  std::vector<PixelRect> rects;
  for (const Run& run : runs) {
    const int x0 = columns_.first_target[static_cast<std::size_t>(run.column0)];
    const int x1 = columns_.last_target[static_cast<std::size_t>(run.column1)];
    const int y0 = rows_.first_target[static_cast<std::size_t>(run.row0)];
    const int y1 = rows_.last_target[static_cast<std::size_t>(run.row1)];
    // Runs come from top to bottom, so only the latest rectangle can overlap. At 50 target rows,
    // source rows 0 and 2 both fall on target row 0.
    if (!rects.empty() && y0 <= rects.back().y + rects.back().height - 1) {
      // Small pictures: two runs share target rows; one rectangle covers both.
      PixelRect& last = rects.back();
      const int left = std::min(last.x, x0);
      const int right = std::max(last.x + last.width - 1, x1);
      last = PixelRect{left, last.y, right - left + 1,
                       std::max(last.y + last.height - 1, y1) - last.y + 1};
    } else {
      rects.push_back(PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
  }
  for (const PixelRect& rect : rects) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
      writeRow(y, rect.x, rect.x + rect.width - 1, pixels, pitch_pixels);
    }
  }
  // Becomes the reference for the next call's comparison, so it is stored only after the rows have
  // been compared.
  last_ = screen;
  redraw_all_ = false;
  return rects;
}

}  // namespace zkv
