// SPDX-License-Identifier: GPL-2.0-or-later
// The frame waits, called inside and outside a retrace, and the Ctrl+C exit they carry.
#include <gtest/gtest.h>

#include "case_names.h"
#include "show_fixture.h"

namespace zkv {
namespace {

using testing::PrintTo;

struct WaitCase {
  const char* name;
  void (Show::*wait)();
  // Cycles from the start of frame 10. Each frame opens with its retrace, so a value below
  // retrace_cycles calls the wait inside it.
  Cycle start_in_frame;  // where in frame 10 the wait is called
  // A count of whole frames after frame 10, not an offset in cycles: 0 means the wait returned
  // within the retrace it was called in.
  Cycle returns_in_frame;
};

class FrameWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(FrameWaitTest, ReturnsAtTheRightRetrace) {
  const WaitCase& c = GetParam();
  Machine machine(MachineOptions{reference_costs, true, 10 * frame_cycles + c.start_in_frame});
  Show show(machine);
  (show.*c.wait)();
  EXPECT_EQ(machine.cycle() / frame_cycles, 10 + c.returns_in_frame) << c.name;
  // The division above drops the position within the frame, so a return late in the right frame
  // would pass without this check.
  EXPECT_TRUE(machine.retraceStatus()) << c.name << ": returns while the retrace lasts";
}

constexpr Cycle inside = 100;              // early in the retrace
constexpr Cycle outside = retrace_cycles;  // just after it

// In each pair the outside call returns one frame later, because frame 10's retrace is already
// over and the next one belongs to frame 11.
INSTANTIATE_TEST_SUITE_P(
    Waits, FrameWaitTest,
    ::testing::Values(WaitCase{"waitFrame inside", &Show::waitFrame, inside, 0},
                      WaitCase{"waitFrame outside", &Show::waitFrame, outside, 1},
                      WaitCase{"waitFullFrame inside", &Show::waitFullFrame, inside, 1},
                      WaitCase{"waitFullFrame outside", &Show::waitFullFrame, outside, 2},
                      WaitCase{"typeDelay inside", &Show::typeDelay, inside, 9},
                      WaitCase{"typeDelay outside", &Show::typeDelay, outside, 10}),
    testing::CaseName{});

TEST(WaitFrame, TwoCallsInOneRetraceTakeNoFrame) {
  Machine machine(MachineOptions{reference_costs, true, 5 * frame_cycles});
  Show show(machine);
  show.waitFrame();
  show.waitFrame();
  EXPECT_EQ(machine.cycle() / frame_cycles, 5u);
  // Each call costs exactly three poll_point and one poll_key, with no cycles spent waiting.
  EXPECT_EQ(machine.cycle(),
            5 * frame_cycles + 2 * (3 * reference_costs.poll_point + reference_costs.poll_key));
}

TEST(WaitFrame, DropsOneKeyPerCallAndExitsOnCtrlC) {
  Machine machine;
  Show show(machine);
  machine.scheduleKey(0, *keyNamed("up"));
  machine.scheduleKey(0, *keyNamed("x"));
  machine.scheduleKey(0, *keyNamed("ctrl+c"));
  // Lets all three keys arrive before the first poll, so each wait finds one to take.
  machine.advanceTo(1);
  EXPECT_FALSE(testing::exits([&] { show.waitFrame(); }));
  EXPECT_FALSE(testing::exits([&] { show.waitFrame(); }));
  EXPECT_EQ(machine.keyBuffer().size(), 1u);
  EXPECT_TRUE(testing::exits([&] { show.waitFrame(); })) << "the Ctrl+C behind two other keys";
}

TEST(TypeDelay, CtrlCEndsItWithinAFrame) {
  Machine machine(MachineOptions{reference_costs, true, 20 * frame_cycles + 5000});
  Show show(machine);
  // Mid-delay: uninterrupted, typeDelay would last until frame 29 or 30, as in the cases above.
  const Cycle pressed = 23 * frame_cycles + 7000;
  machine.scheduleKey(pressed, *keyNamed("ctrl+c"));
  EXPECT_TRUE(testing::exits([&] { show.typeDelay(); }));
  EXPECT_GT(machine.cycle(), pressed);
  EXPECT_LT(machine.cycle(), pressed + frame_cycles);
}

TEST(SleepSeconds, ACtrlCThatEndedAPauseEndsTheShowAtTheNextPoll) {
  Machine machine;
  Show show(machine);
  machine.scheduleKey(300000, *keyNamed("ctrl+c"));
  // The pause stops at the key's arrival, not at cycle 1193182, and the exit is left to the show's
  // next wait.
  machine.sleepSeconds(1);
  EXPECT_EQ(machine.cycle(), 300000u);
  EXPECT_TRUE(testing::exits([&] { show.waitFrame(); }));
}

}  // namespace
}  // namespace zkv
