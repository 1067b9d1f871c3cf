// SPDX-License-Identifier: GPL-2.0-or-later
// The show's numbers: the random generator and the exact conversions of floating values.
#pragma once

#include <cstdint>

namespace zkv {

// The 24-bit linear congruential generator, never reseeded.
class RandomGenerator {
 public:
  static constexpr std::uint32_t initial_state = 0x050000;
  // Advances the state and returns it divided by 2^24: exactly k / 16777216, below 1.
  float next();
  std::uint32_t state() const { return state_; }
  template <class Archive>
  void state(Archive& a) {
    a(state_);
  }

 private:
  std::uint32_t state_ = initial_state;
};

// The largest whole number not above x, as a floating value (-0.5 gives -1).
double floorValue(double x);
// x rounded to nearest, ties to even, as 16 and 32 bits (2.5 gives 2, 3.5 gives 4).
std::int16_t roundToInt(double x);
std::int32_t roundToLong(double x);
// num / den rounded to the nearest whole number, halves away from zero, exactly (den not 0).
// Used by the line clipper and the speaker's sample scaling.
constexpr std::int64_t roundedQuotient(std::int64_t num, std::int64_t den) {
  const bool negative = (num < 0) != (den < 0);
  const std::int64_t a = num < 0 ? -num : num;
  const std::int64_t b = den < 0 ? -den : den;
  const std::int64_t q = a / b + (2 * (a % b) >= b ? 1 : 0);
  return negative ? -q : q;
}
// Sine and cosine in radians at double precision; the caller stores the single.
double sine(double x);
double cosine(double x);

}  // namespace zkv
