// SPDX-License-Identifier: GPL-2.0-or-later
// The show's numbers: the random generator and the exact rounding rules.
#include <gtest/gtest.h>

#include "case_names.h"
#include "machine/numbers.h"
#include "machine/timing.h"

namespace zkv {
namespace {

using testing::PrintTo;

// A draw steps the state and returns it divided by 2^24: 0xB49EC3 is 11837123, and 11837123 /
// 16777216 = 0.7055.
TEST(Rnd, FirstStatesAndFirstFigure) {
  RandomGenerator random;
  EXPECT_FLOAT_EQ(random.next(), 0.70554751f);
  EXPECT_EQ(random.state(), 0xB49EC3u);
  random.next();
  EXPECT_EQ(random.state(), 0x888E7Au);
  EXPECT_FLOAT_EQ(random.next(), 0.57951862f);
  EXPECT_EQ(random.state(), 0x945B55u);

  // A new generator begins from the same state, so its draws are known: 0.7055 x 300 = 211.7 gives
  // 211 + 10 = 221, and the second draw, 0.5334 x 170 = 90.7, gives 90 + 30 = 120.
  RandomGenerator crowd;
  EXPECT_EQ(floorValue(crowd.next() * 300.0) + 10, 221);
  EXPECT_EQ(floorValue(crowd.next() * 170.0) + 30, 120);
}

TEST(Rnd, NeverReachesOne) {
  // The largest state gives 16777215 / 16777216, exactly representable as a single.
  EXPECT_LT(16777215.0f / 16777216.0f, 1.0f);
  RandomGenerator random;
  // Uses ASSERT so that a broken generator stops at its first bad value and does not report
  // millions of them.
  for (int i = 0; i < (1 << 24); ++i) ASSERT_LT(random.next(), 1.0f);
  EXPECT_EQ(random.state(), RandomGenerator::initial_state) << "a full period of 2^24";
}

struct RoundingCase {
  const char* name;
  double x;
  // One expected value for both roundToInt and roundToLong, which must agree.
  int rounded;
  double floor;
};

class Rounding : public ::testing::TestWithParam<RoundingCase> {};

// A half goes to the even neighbour, so 0.5 gives 0 but 1.5 gives 2, unlike std::round. Floor goes
// towards minus infinity and not towards zero: -2.5 has the floor -3 although it rounds to -2.
TEST_P(Rounding, HalvesToEvenFloorDownwards) {
  const RoundingCase& c = GetParam();
  EXPECT_EQ(roundToInt(c.x), c.rounded);
  EXPECT_EQ(roundToLong(c.x), c.rounded);
  EXPECT_EQ(floorValue(c.x), c.floor);
}

INSTANTIATE_TEST_SUITE_P(Table, Rounding,
                         ::testing::Values(RoundingCase{"half", 0.5, 0, 0},
                                           RoundingCase{"one and a half", 1.5, 2, 1},
                                           RoundingCase{"two and a half", 2.5, 2, 2},
                                           RoundingCase{"three and a half", 3.5, 4, 3},
                                           RoundingCase{"minus two and a half", -2.5, -2, -3},
                                           RoundingCase{"minus half", -0.5, 0, -1},
                                           RoundingCase{"screen edge", 199.5, 200, 199}),
                         testing::CaseName{});

struct QuotientCase {
  const char* name;
  std::int64_t num;
  std::int64_t den;
  std::int64_t rounded;
};

class RoundedQuotient : public ::testing::TestWithParam<QuotientCase> {};

// The rule for halves differs from the one above: 14 / 4 = 3.5 gives 4 and -14 / 4 gives -4, with
// the sign taken from both operands. The two kinds of rounding are therefore not interchangeable.
// The last row needs 64-bit arithmetic, as its numerator is 1.6 million million.
TEST_P(RoundedQuotient, HalvesAwayFromZeroWhateverTheSigns) {
  const QuotientCase& c = GetParam();
  EXPECT_EQ(roundedQuotient(c.num, c.den), c.rounded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundedQuotient,
    ::testing::Values(QuotientCase{"exact", 12, 4, 3}, QuotientCase{"below half", 13, 4, 3},
                      QuotientCase{"half up", 14, 4, 4}, QuotientCase{"above half", 15, 4, 4},
                      QuotientCase{"negative half", -14, 4, -4},
                      QuotientCase{"negative divisor half", 14, -4, -4},
                      QuotientCase{"both negative", -14, -4, 4},
                      QuotientCase{"odd divisor", 5, 3, 2}, QuotientCase{"odd below", 4, 3, 1},
                      QuotientCase{"zero", 0, -7, 0},
                      QuotientCase{"beyond 32 bits", 320LL * 5000000000LL, 3, 533333333333LL}),
    testing::CaseName{});

// Sample n stands at cycle n * timer_hz / 48000: the first at or after a cycle, even a billion
// emulated seconds in, where cycle * 48000 no longer fits in 64 bits.
TEST(FirstSampleAtOrAfter, RoundsUpAndNeverOverflows) {
  EXPECT_EQ(firstSampleAtOrAfter(0), 0u);
  // Sample 0 stands at cycle 0 and is already past, so the answer moves on to sample 1.
  EXPECT_EQ(firstSampleAtOrAfter(1), 1u);
  EXPECT_EQ(firstSampleAtOrAfter(24), 1u) << "sample 1 stands at 24.86 cycles";
  EXPECT_EQ(firstSampleAtOrAfter(25), 2u);
  // A whole second lands exactly on sample 48000 and must not be rounded up to the next.
  EXPECT_EQ(firstSampleAtOrAfter(timer_hz), 48000u);
  // Whole seconds contribute 48000 samples each and the remaining 25 cycles contribute 2, as they
  // do near zero, so the result stays exact however far the clock has run.
  const Cycle far = 1'000'000'000 * timer_hz + 25;
  EXPECT_EQ(firstSampleAtOrAfter(far), 48'000'000'000'000u + 2);
  // Unlike the sample function, this one returns a cycle and not an index. A cycle on a frame
  // boundary is returned unchanged; one cycle past it moves to the next boundary.
  EXPECT_EQ(frameStartAtOrAfter(0), 0u);
  EXPECT_EQ(frameStartAtOrAfter(1), frame_cycles);
  EXPECT_EQ(frameStartAtOrAfter(frame_cycles), frame_cycles);
}

}  // namespace
}  // namespace zkv
