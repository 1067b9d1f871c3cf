// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-second pauses and the keyboard buffer.
#include <gtest/gtest.h>

#include "case_names.h"
#include "machine/machine.h"
#include "machine/numbers.h"
#include "show_fixture.h"

namespace zkv {
namespace {

using testing::PrintTo;

// A pause started at a fixed cycle, with keys and the music event arranged around it.
struct PauseCase {
  const char* name;
  std::int32_t seconds;
  std::optional<Cycle> key_at;
  // Chooses what is sent at key_at: Shift alone, or the character with code 3. It means nothing
  // while key_at is empty.
  bool modifier;
  std::string ended_by;
  // Counted from cycle 0, where the machine starts, so it is also the length of the pause.
  Cycle ends_at;
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, EndsWhenItShould) {
  const PauseCase& c = GetParam();
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  // The key has to be scheduled before the sleep, because sleepSeconds runs the clock itself and
  // returns only once the pause is over.
  if (c.key_at) machine.scheduleKey(*c.key_at, c.modifier ? modifierKey("shift") : characterKey(3));
  machine.sleepSeconds(c.seconds);
  EXPECT_EQ(machine.cycle(), c.ends_at) << c.name;
  const auto pauses = recorder.named("pause");
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].field("ended_by"), c.ended_by) << c.name;
  EXPECT_EQ(machine.keyBuffer().size(), (c.key_at && !c.modifier) ? 1u : 0u)
      << c.name << ": a key that ends a pause stays in the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PauseTest,
    ::testing::Values(
        // From cycle 0 the first clock tick is a whole tick away: 18 and 36 full ticks.
        PauseCase{"one second", 1, std::nullopt, false, "time", 18 * clock_tick_cycles},
        PauseCase{"two seconds are 36 ticks, not 36.4", 2, std::nullopt, false, "time",
                  36 * clock_tick_cycles},
        PauseCase{"ctrl+c ends it and waits", 1, 100000, false, "key", 100000},
        PauseCase{"shift alone ends it", 2, 70000, true, "key", 70000}),
    testing::CaseName{});

TEST(Pause, LastsSeventeenToEighteenTickPeriods) {
  // Starts one cycle short of a clock tick. The first of the 18 ticks comes after a single cycle,
  // so the pause lasts 17 tick periods and one cycle.
  Machine machine(MachineOptions{reference_costs, true, clock_tick_cycles - 1});
  machine.sleepSeconds(1);
  EXPECT_EQ(machine.cycle(), 18 * clock_tick_cycles) << "the first tick came after one cycle";
}

TEST(Pause, TheMusicEventEndsItAndItsHandlerRunsAfterwards) {
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  int handled = 0;
  machine.enableMusicEvent();
  machine.setMusicLowHandler(1, [&] { ++handled; });
  // The rest is the tune's only note and so also its last, which is why its start raises the
  // event.
  machine.playMusic("MB T120 P16");
  machine.sleepSeconds(1);
  EXPECT_EQ(machine.cycle(), music_tick_cycles) << "raised as the rest starts, at the first tick";
  EXPECT_EQ(handled, 0) << "no poll point inside a pause";
  machine.pollEvents();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(recorder.named("pause").at(0).field("ended_by"), "music");
}

TEST(PollKey, CharactersExtendedKeysAndOnePerCall) {
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  machine.scheduleKey(0, *keyNamed("left"));
  machine.scheduleKey(0, *keyNamed("a"));
  machine.scheduleKey(0, modifierKey("alt"));
  machine.advanceTo(10);
  // The length is given because the string starts with a zero byte; built from the literal alone
  // it would be empty.
  EXPECT_EQ(machine.pollKey(), std::string("\0\x4b", 2));
  EXPECT_EQ(machine.pollKey(), "a");
  // The Alt scheduled above never entered the buffer.
  EXPECT_EQ(machine.pollKey(), "");
  // An empty poll costs as much as one that finds a key.
  EXPECT_EQ(machine.cycle(), 10 + 3 * reference_costs.poll_key);
  const auto keys = recorder.named("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].field("key"), "left");
  EXPECT_EQ(keys[1].field("key"), "a");
  // The time of the key press is kept, although the poll came at cycle 10 or later.
  EXPECT_EQ(keys[1].number("arrived"), 0);
}

TEST(TraceNames, KeysWithoutANameAreNamedByTheirCode) {
  EXPECT_EQ(traceName(characterKey('Q')), "Q");
  EXPECT_EQ(traceName(characterKey(3)), "code:3");
  EXPECT_EQ(traceName(extendedKey(0x47)), "ext:71");
  EXPECT_EQ(traceName(*keyNamed("ctrl+c")), "ctrl+c");
}

TEST(Exit, RunsTheStopActionsAndUnwinds) {
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  bool stopped = false;
  machine.addStopAction([&] { stopped = true; });
  machine.playMusic("MB O3 C D E");
  // Five ticks in, the first note still sounds and the others are queued, so there is something to
  // discard.
  machine.advanceTo(5 * music_tick_cycles);
  // exitToSystem leaves by unwinding the stack, and exits reports whether that happened.
  EXPECT_TRUE(testing::exits([&] { machine.exitToSystem(); }));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(machine.musicPlayer().queued(), 0u)
      << "the player's own stop action discards its queue";
  EXPECT_FALSE(machine.musicPlayer().playing());
  EXPECT_EQ(recorder.events.back().event, "exit");
}

}  // namespace
}  // namespace zkv
