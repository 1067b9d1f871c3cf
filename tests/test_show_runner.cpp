// SPDX-License-Identifier: GPL-2.0-or-later
// The show's runner as a face sees it: seeks that land on the frames a full run shows there, the
// quiet stretches (a seek, --start) with every frame start they run through and where they land,
// the machine's own trace while the outputs get the timeline as played, and typed keys replayed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/player/show_runner.h"
#include "machine/keyboard.h"

namespace zkv {
namespace {

struct Event {
  std::string name;
  Cycle cycle;
  friend bool operator==(const Event&, const Event&) = default;
};

// Outputs that keep the trace they are handed.
class TraceOutputs final : public OutputSink {
 public:
  std::vector<Event> events;
  bool wantsTrace() const override { return true; }
  bool wantsSound() const override { return false; }
  void frame(std::uint64_t, const Screen&) override {}
  void samples(const std::vector<std::int16_t>&) override {}
  void traced(const TraceEvent& event) override {
    events.push_back({std::string(event.event), event.cycle});
  }
};

// A face that seeks as scripted and records what it is told.
class WatchingFace final : public ShowFace {
 public:
  WatchingFace(ShowPlan plan, OutputSink& outputs, std::map<std::uint64_t, Cycle> seeks)
      : player_(plan.stop_cycle),
        runner_(std::move(plan), outputs, player_, *this, {.scenes = true}),
        seeks_(std::move(seeks)) {}
  void run() { runner_.run(); }
  ShowRunner& runner() { return runner_; }

  std::vector<std::uint64_t> shown;                      // onFrame's frames
  std::vector<std::pair<std::uint64_t, Screen>> frames;  // and their pictures
  std::vector<std::uint64_t> quiet;                      // onQuietFrame's frames
  std::vector<Cycle> quiet_targets;                      // quietTargetCycle() at each of them
  std::vector<Event> machine_events;                     // onTraced's
  bool target_while_shown = false;                       // a quiet target seen from onFrame

 private:
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override {
    player_.setPosition(cycle);
    shown.push_back(frame);
    frames.emplace_back(frame, screen);
    if (runner_.quietTargetCycle()) target_while_shown = true;
    if (const auto it = seeks_.find(frame); it != seeks_.end()) {
      player_.seekTo(it->second);
      seeks_.erase(it);
    }
  }
  void onQuietFrame(std::uint64_t frame, Cycle cycle) override {
    quiet.push_back(frame);
    quiet_targets.push_back(runner_.quietTargetCycle().value_or(0));
    EXPECT_EQ(cycle, frame * frame_cycles);
  }
  void onTraced(const TraceEvent& event) override {
    machine_events.push_back({std::string(event.event), event.cycle});
  }

  Player player_;
  ShowRunner runner_;
  std::map<std::uint64_t, Cycle> seeks_;
};

ShowPlan planOf(double seconds, std::optional<Cycle> start = std::nullopt) {
  ShowPlan plan;
  plan.stop_cycle = cycleAtSeconds(seconds);
  plan.start_cycle = start;
  return plan;
}

std::vector<std::uint64_t> framesFrom(std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> frames;
  for (std::uint64_t frame = first; frame < end; ++frame) frames.push_back(frame);
  return frames;
}

TEST(ShowRunner, ASeekForwardTellsTheHostEveryFrameItRunsThroughAndWhereItLands) {
  TraceOutputs full_outputs;
  WatchingFace full(planOf(30), full_outputs, {});
  full.run();
  EXPECT_TRUE(full.quiet.empty());

  TraceOutputs outputs;
  WatchingFace seeking(planOf(30), outputs, {{100, 1500 * frame_cycles}});
  seeking.run();
  EXPECT_EQ(seeking.quiet, framesFrom(101, 1500));
  EXPECT_EQ(seeking.quiet_targets, std::vector<Cycle>(1399, 1500 * frame_cycles));
  EXPECT_FALSE(seeking.target_while_shown);
  ASSERT_GT(seeking.shown.size(), 102u);
  EXPECT_EQ(seeking.shown[101], 1500u);
  // The host has the machine's whole trace; the outputs the played timeline and the landing.
  EXPECT_EQ(seeking.machine_events, full.machine_events);
  EXPECT_EQ(full_outputs.events, full.machine_events);
  std::vector<Event> played;
  for (const Event& event : full.machine_events) {
    if (event.cycle <= 100 * frame_cycles || event.cycle >= 1500 * frame_cycles) {
      played.push_back(event);
    }
  }
  std::vector<Event> handed;
  for (const Event& event : outputs.events) {
    if (event.name != "seek") handed.push_back(event);
  }
  EXPECT_EQ(handed, played);
}

TEST(ShowRunner, ASeekBackRunsQuietlyFromTheStartAndTracesTheMachineAgain) {
  TraceOutputs outputs;
  WatchingFace seeking(planOf(20), outputs, {{600, 200 * frame_cycles}});
  seeking.run();
  EXPECT_EQ(seeking.quiet, framesFrom(0, 200));
  EXPECT_EQ(seeking.quiet_targets, std::vector<Cycle>(200, 200 * frame_cycles));
  // The fresh machine's events from cycle 0 follow those of the first up to the frame left.
  TraceOutputs full_outputs;
  WatchingFace full(planOf(20), full_outputs, {});
  full.run();
  std::vector<Event> expected;
  for (const Event& event : full.machine_events) {
    if (event.cycle <= 600 * frame_cycles) expected.push_back(event);
  }
  expected.insert(expected.end(), full.machine_events.begin(), full.machine_events.end());
  EXPECT_EQ(seeking.machine_events, expected);
}

TEST(ShowRunner, TheStartIsAQuietStretchToo) {
  TraceOutputs outputs;
  WatchingFace runner(planOf(10, 300 * frame_cycles), outputs, {});
  runner.run();
  EXPECT_EQ(runner.quiet, framesFrom(0, 300));
  EXPECT_EQ(runner.quiet_targets, std::vector<Cycle>(300, 300 * frame_cycles));
  ASSERT_FALSE(runner.shown.empty());
  EXPECT_EQ(runner.shown.front(), 300u);
}

TEST(ShowRunner, KeysOfAnEarlierRunAreReplayedAsTypedAndASeekBackForgetsThem) {
  const KeyPress space = *keyNamed("space");
  const Cycle typed_at = cycleAtSeconds(3.5);
  const auto keyEvents = [](const std::vector<Event>& events) {
    std::vector<Cycle> cycles;
    for (const Event& event : events) {
      if (event.name == "key") cycles.push_back(event.cycle);
    }
    return cycles;
  };
  TraceOutputs outputs;
  WatchingFace replaying(planOf(8), outputs, {});
  replaying.runner().replayTyped({{typed_at, space}});
  replaying.run();
  // The show takes the key a little after it goes down.
  const std::vector<Cycle> taken = keyEvents(replaying.machine_events);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_GE(taken[0], typed_at);
  EXPECT_LT(taken[0], cycleAtSeconds(4));
  ASSERT_EQ(replaying.runner().typedKeys().size(), 1u);

  // Back from frame 360 (6 s) to frame 120 (2 s): the key at 3.5 s is forgotten.
  TraceOutputs seek_outputs;
  WatchingFace seeking(planOf(8), seek_outputs, {{360, 120 * frame_cycles}});
  seeking.runner().replayTyped({{typed_at, space}});
  seeking.run();
  EXPECT_TRUE(seeking.runner().typedKeys().empty());
  // The first machine took it before the seek; the fresh one never has it.
  EXPECT_EQ(keyEvents(seeking.machine_events), taken);
}

TEST(ShowRunner, ASeekLandsOnTheFrameAFullRunShowsThere) {
  ShowPlan plan;
  plan.stop_cycle = cycleAtSeconds(40);
  plan.keys.push_back({cycleAtSeconds(3.5), *keyNamed("space")});
  NoOutputs none;
  WatchingFace full(plan, none, {});
  full.run();
  // Forward from frame 100 to frame 1500, back to frame 200, forward to 1900.
  WatchingFace seeking(plan, none, {{100, 1500 * frame_cycles}, {1600, 200 * frame_cycles - 5}});
  seeking.run();
  std::vector<std::uint64_t> order;  // where each stretch of frames begins
  std::uint64_t last = 0;
  for (const auto& [frame, screen] : seeking.frames) {
    ASSERT_TRUE(screen == full.frames.at(frame).second) << "frame " << frame;
    if (order.empty() || last + 1 != frame) order.push_back(frame);
    last = frame;
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1500, 200}));
  EXPECT_EQ(seeking.frames.back().first, full.frames.back().first);
}

TEST(ShowRunner, StartBeginsTheRunThere) {
  ShowPlan plan;
  plan.stop_cycle = cycleAtSeconds(12);
  plan.start_cycle = cycleAtSeconds(7.3);
  NoOutputs none;
  WatchingFace runner(plan, none, {});
  runner.run();
  ASSERT_FALSE(runner.frames.empty());
  EXPECT_EQ(runner.frames.front().first, (*plan.start_cycle + frame_cycles - 1) / frame_cycles);
}

}  // namespace
}  // namespace zkv
