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

 private:
  std::uint32_t state_ = initial_state;
};

// The largest whole number not above x, as a floating value (-0.5 gives -1).
double floorValue(double x);
// x rounded to nearest, ties to even, as 16 and 32 bits (2.5 gives 2, 3.5 gives 4).
std::int16_t roundToInt(double x);
std::int32_t roundToLong(double x);
// Sine and cosine in radians at double precision; the caller stores the single.
double sine(double x);
double cosine(double x);

}  // namespace zkv
