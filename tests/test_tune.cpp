// SPDX-License-Identifier: GPL-2.0-or-later
// The tune sequencer: sections, their ends, the requests of the show and the section wait.
#include <gtest/gtest.h>

#include <vector>

#include "show_fixture.h"

namespace zkv {
namespace {

// The tune on its own: the show's main line reduced to a poll loop.
struct TuneStage {
  Machine machine;
  Show show{machine};
  testing::Recorder recorder;
  explicit TuneStage(MachineOptions options = {}) : machine(options) {
    machine.setObserver(&recorder);
    show.startMusic();
  }
  int section_ends = 1;  // startMusic's own call ends section 0 once
  void poll() {
    const float before = show.sectionCount;
    machine.pollEvents();
    section_ends += show.sectionCount != before;
  }
  void spinUntil(Cycle cycle) {
    while (machine.cycle() < cycle) poll();
  }
  void spinUntilSectionEnds(int count) {
    while (section_ends < count) poll();
  }
  // The cycle of the (skip + 1)-th sounding note at or after a cycle.
  Cycle noteAfter(Cycle cycle, int skip) const {
    for (const auto& e : recorder.events) {
      if (e.event == "entry" && e.cycle >= cycle && e.number("freq") > 0 && skip-- == 0)
        return e.cycle;
    }
    return 0;
  }
};

TEST(Tune, SectionZeroRepeatsAndTheCountWraps) {
  TuneStage stage;
  stage.spinUntilSectionEnds(9);
  const auto ends = stage.recorder.named("section_end");
  for (std::size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(ends[i].number("ended"), 0);
    EXPECT_EQ(ends[i].number("next"), 0);
    EXPECT_EQ(ends[i].number("count"), static_cast<long long>((i + 1) % 8));
  }
  // One sixteenth rest per call: section ends come 75 ticks apart once it runs.
  EXPECT_EQ(ends[3].cycle / music_tick_cycles - ends[2].cycle / music_tick_cycles, 75u);
  EXPECT_EQ(stage.recorder.named("idle").size(), 0u);
}

TEST(Tune, NestedCallAtStartUpWhenATickFallsInsideTheDirectCall) {
  // Start a few cycles before a tick, with playMusic slow enough for the tick to fall inside
  // the direct call: the event raised by the first rest is delivered inside that call.
  CostTable slow = reference_costs;
  slow.play_music_call = 3000;
  TuneStage stage(MachineOptions{slow, true, music_tick_cycles - 2000});
  const auto ends = stage.recorder.named("section_end");
  ASSERT_EQ(ends.size(), 2u) << "both calls found section 0 and ended it";
  EXPECT_EQ(stage.show.sectionCount, 2);
}

TEST(Tune, SectionsFollowTheRequestAtTheirEnds) {
  TuneStage stage;
  stage.show.requestedSection = 1;
  stage.spinUntilSectionEnds(2);  // the start-up call and the hand-over to section 1
  EXPECT_EQ(stage.show.playingSection, 1);
  // A change of request while section 1 plays waits for its end.
  stage.show.requestedSection = 2;
  stage.spinUntil(stage.machine.cycle() + 100 * music_tick_cycles);
  EXPECT_EQ(stage.show.playingSection, 1);
  stage.spinUntilSectionEnds(3);
  EXPECT_EQ(stage.show.playingSection, 2);
  stage.show.requestedSection = 3;
  stage.spinUntilSectionEnds(4);
  EXPECT_EQ(stage.show.playingSection, 3);
  // From section 3 straight to 2: the 1 asked for in between is never heard.
  stage.show.requestedSection = 1;
  stage.show.requestedSection = 2;
  stage.spinUntilSectionEnds(5);
  EXPECT_EQ(stage.show.playingSection, 2);

  const auto ends = stage.recorder.named("section_end");
  const std::vector<std::pair<int, int>> flow{{0, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 2}};
  for (std::size_t i = 0; i < flow.size(); ++i) {
    EXPECT_EQ(ends[i].number("ended"), flow[i].first) << i;
    EXPECT_EQ(ends[i].number("next"), flow[i].second) << i;
  }
  // From each section end to the next section's first note, counted from the tick that raised
  // the event: what is still to sound of the old section, its last note and final phrase.
  const std::vector<Cycle> ticks_to_first_note{150, 598, 598, 296};
  for (std::size_t i = 1; i < flow.size(); ++i) {
    const Cycle raised_tick = ends[i].cycle / music_tick_cycles * music_tick_cycles;
    stage.spinUntil(ends[i].cycle + 700 * music_tick_cycles);
    const int final_notes = flow[i].first == 0 ? 0 : 1;  // section 0's are silent
    EXPECT_EQ((stage.noteAfter(ends[i].cycle, final_notes) - raised_tick) / music_tick_cycles,
              ticks_to_first_note[i - 1])
        << "after the end of section " << flow[i].first;
  }
  EXPECT_EQ(stage.recorder.named("idle").size(), 0u) << "the handler always came in time";
}

TEST(Tune, RepeatCountComesFromTheSharedGeneratorAndIsTwoToSeven) {
  TuneStage stage;
  stage.show.requestedSection = 1;
  for (int passes = 0; passes < 12; ++passes) {
    const auto before = stage.recorder.named("rnd").size();
    stage.spinUntilSectionEnds(3 + passes);
    const auto draws = stage.recorder.named("rnd");
    ASSERT_EQ(draws.size(), before + 1);
    EXPECT_EQ(draws.back().field("by"), "tune");
    EXPECT_GE(stage.show.repeatCount, 2);
    EXPECT_LE(stage.show.repeatCount, 7);
  }
}

TEST(Tune, WaitSectionChangeReturnsOnTheSectionEnd) {
  TuneStage stage;
  stage.show.requestedSection = 2;
  stage.show.waitSectionChange();
  const auto ends = stage.recorder.named("section_end");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_GE(stage.machine.cycle(), ends[1].cycle);
  EXPECT_LT(stage.machine.cycle(), ends[1].cycle + 200) << "within a pass of the loop";
  EXPECT_EQ(stage.show.playingSection, 2);
}

TEST(Tune, WaitSectionChangeLandsWhereSpinningWould) {
  // The same wait with the quiet passes skipped and spun one by one ends on the same cycle.
  auto waitEnd = [](bool skip) {
    CostTable costs = reference_costs;
    TuneStage stage(MachineOptions{costs, true, 0});
    stage.show.requestedSection = 3;
    if (skip) {
      stage.show.waitSectionChange();
    } else {
      const float seen = stage.show.sectionCount;
      while (stage.show.sectionCount == seen) {
        stage.machine.pollEvents();
        stage.machine.pollKey();
        stage.machine.pollEvents();
      }
      stage.machine.pollEvents();
    }
    return stage.machine.cycle();
  };
  EXPECT_EQ(waitEnd(true), waitEnd(false) + reference_costs.poll_point);
}

TEST(Tune, CtrlCEndsTheSectionWait) {
  TuneStage stage;
  stage.show.requestedSection = 3;
  stage.spinUntilSectionEnds(2);
  stage.machine.scheduleKey(stage.machine.cycle() + 50000, *keyNamed("ctrl+c"));
  EXPECT_TRUE(testing::exits([&] { stage.show.waitSectionChange(); }));
  EXPECT_EQ(stage.recorder.events.back().event, "exit");
}

}  // namespace
}  // namespace zkv
