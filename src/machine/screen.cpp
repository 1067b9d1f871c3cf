// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "machine/numbers.h"

namespace zkv {

std::int16_t pixelCoordinate(float value) {
  double rounded = std::nearbyint(static_cast<double>(value));
  // The show's coordinates stay within -20..420; anything unrepresentable lands far off screen.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) rounded = -32768.0;
  return static_cast<std::int16_t>(rounded);
}

namespace {

constexpr int max_x = screen_width - 1;
constexpr int max_y = screen_height - 1;

// Outcodes of the clipper: which edges a point lies beyond.
constexpr int beyond_left = 1;
constexpr int beyond_right = 2;
constexpr int beyond_top = 4;
constexpr int beyond_bottom = 8;

int outcode(int x, int y) {
  int code = 0;
  if (x < 0) code |= beyond_left;
  if (x > max_x) code |= beyond_right;
  if (y < 0) code |= beyond_top;
  if (y > max_y) code |= beyond_bottom;
  return code;
}

// 64 bits, so that the clipper's products of coordinates never overflow (a long may be 32).
struct Point {
  std::int64_t x;
  std::int64_t y;
};

// Moves p along the line towards q onto one edge that p lies beyond, left and right first.
// The offset is measured from the moved end, as the reference clipper does.
void moveOntoEdge(Point& p, const Point& q) {
  const int code = outcode(static_cast<int>(p.x), static_cast<int>(p.y));
  if (code & (beyond_left | beyond_right)) {
    const std::int64_t e = (code & beyond_left) ? 0 : max_x;
    p.y += roundedQuotient((q.y - p.y) * (e - p.x), q.x - p.x);
    p.x = e;
  } else {
    const std::int64_t e = (code & beyond_top) ? 0 : max_y;
    p.x += roundedQuotient((q.x - p.x) * (e - p.y), q.y - p.y);
    p.y = e;
  }
}

// Cohen-Sutherland: false when the line misses the screen.
bool clipLine(Point& a, Point& b) {
  // Each move puts an end onto an edge; four moves per end settle any line.
  for (int moves = 0;; ++moves) {
    const int ca = outcode(static_cast<int>(a.x), static_cast<int>(a.y));
    const int cb = outcode(static_cast<int>(b.x), static_cast<int>(b.y));
    if ((ca | cb) == 0) return true;
    if ((ca & cb) || moves == 8) return false;
    if (ca != 0) {
      moveOntoEdge(a, b);
    } else {
      moveOntoEdge(b, a);
    }
  }
}

}  // namespace

int Screen::drawLine(float x1, float y1, float x2, float y2, std::int16_t colour) {
  Point a{pixelCoordinate(x1), pixelCoordinate(y1)};
  Point b{pixelCoordinate(x2), pixelCoordinate(y2)};
  if (!clipLine(a, b)) return 0;

  if (a.y == b.y) {
    const std::int64_t from = std::min(a.x, b.x);
    const std::int64_t to = std::max(a.x, b.x);
    for (std::int64_t x = from; x <= to; ++x)
      plot(static_cast<int>(x), static_cast<int>(a.y), colour);
    return static_cast<int>(to - from + 1);
  }

  const Point start = (a.x <= b.x) ? a : b;
  const Point end = (a.x <= b.x) ? b : a;
  const std::int64_t dx = end.x - start.x;
  const std::int64_t dy = end.y - start.y;
  const std::int64_t ady = dy < 0 ? -dy : dy;
  const std::int64_t s = dy < 0 ? -1 : 1;
  // The minor coordinate steps once the true line is a quarter pixel past the current one.
  if (ady < dx) {
    for (std::int64_t k = 0; k <= dx; ++k) {
      const std::int64_t q = (4 * k * ady + 3 * dx) / (4 * dx);
      plot(static_cast<int>(start.x + k), static_cast<int>(start.y + s * q), colour);
    }
    return static_cast<int>(dx + 1);
  }
  for (std::int64_t k = 0; k <= ady; ++k) {
    const std::int64_t q = (4 * k * dx + 3 * ady) / (4 * ady);
    plot(static_cast<int>(start.x + q), static_cast<int>(start.y + s * k), colour);
  }
  return static_cast<int>(ady + 1);
}

int Screen::fillBox(float x1, float y1, float x2, float y2, std::int16_t colour) {
  const int px1 = pixelCoordinate(x1);
  const int px2 = pixelCoordinate(x2);
  const int py1 = pixelCoordinate(y1);
  const int py2 = pixelCoordinate(y2);
  int left = std::min(px1, px2);
  int right = std::max(px1, px2);
  int top = std::min(py1, py2);
  int bottom = std::max(py1, py2);
  if (right < 0 || left > max_x || bottom < 0 || top > max_y) return 0;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, max_x);
  bottom = std::min(bottom, max_y);
  for (int y = top; y <= bottom; ++y) {
    std::fill(&pixels_[y * screen_width + left], &pixels_[y * screen_width + right] + 1,
              static_cast<std::uint8_t>(colour & 3));
  }
  return (right - left + 1) * (bottom - top + 1);
}

namespace {
// Vertical offsets scaled by the screen's aspect, 213/256, rounded.
int scaled(int v) {
  return (213 * v + 128) / 256;
}
}  // namespace

int Screen::drawCircle(float cx, float cy, float radius, std::int16_t colour) {
  const int x0 = pixelCoordinate(cx);
  const int y0 = pixelCoordinate(cy);
  const int r = pixelCoordinate(radius);
  int plotted = 0;
  auto point = [&](int x, int y) {
    if (x < 0 || x > max_x || y < 0 || y > max_y) return;
    plot(x, y, colour);
    ++plotted;
  };
  int x = 0;
  int y = r;
  int d = 1 - r;
  for (;;) {
    const int sy = scaled(y);
    const int sx = scaled(x);
    point(x0 + x, y0 + sy);
    point(x0 - x, y0 + sy);
    point(x0 + x, y0 - sy);
    point(x0 - x, y0 - sy);
    point(x0 + y, y0 + sx);
    point(x0 - y, y0 + sx);
    point(x0 + y, y0 - sx);
    point(x0 - y, y0 - sx);
    if (x >= y) break;
    if (d >= 0) {
      d += 2 * (x - y) + 5;
      --y;
    } else {
      d += 2 * x + 3;
    }
    ++x;
  }
  return plotted;
}

}  // namespace zkv
