// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/numbers.h"

#include <cmath>

namespace zkv {

float RandomGenerator::next() {
  state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFFu;
  return static_cast<float>(state_) / 16777216.0f;
}

double floorValue(double x) {
  return std::floor(x);
}

std::int16_t roundToInt(double x) {
  return static_cast<std::int16_t>(roundToLong(x));
}

std::int32_t roundToLong(double x) {
  // The default rounding mode is to nearest, ties to even; the show passes only values in range.
  const double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(r);
}

double sine(double x) {
  return std::sin(x);
}
double cosine(double x) {
  return std::cos(x);
}

}  // namespace zkv
