// SPDX-License-Identifier: GPL-2.0-or-later
// The show's state as a value: a state saved at a frame and loaded into a fresh runner gives the
// frames, the samples and the trace of the run that never stopped; a seek back from kept states
// lands exactly as a replay from cycle 0 does; bytes of another version or damaged are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/trace_line.h"
#include "host/player/kept_states.h"
#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/show_runner.h"
#include "host/player/show_state.h"

namespace zkv {
namespace {

// What a run hands on: a hash of each frame by its number, every sample, every trace line.
class RecordedOutputs final : public OutputSink {
 public:
  std::map<std::uint64_t, std::size_t> frames;
  std::vector<std::int16_t> samples_handed;
  std::vector<std::pair<Cycle, std::string>> trace;
  bool wantsTrace() const override { return true; }
  bool wantsSound() const override { return true; }
  void frame(std::uint64_t frame, const Screen& screen) override {
    const auto& pixels = screen.pixels();
    frames[frame] = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
  }
  void samples(const std::vector<std::int16_t>& samples) override {
    samples_handed.insert(samples_handed.end(), samples.begin(), samples.end());
  }
  void traced(const TraceEvent& event) override {
    trace.emplace_back(event.cycle, traceLine(event));
  }
};

// A face that types and seeks as scripted (by frame number) and saves the state at one frame.
class ScriptedFace final : public ShowFace {
 public:
  struct Script {
    std::map<std::uint64_t, Cycle> seeks;
    std::map<std::uint64_t, std::string> keys;  // a key typed at that frame, by its name
    std::optional<std::uint64_t> save_at;
  };
  ScriptedFace(const ShowPlan& plan, OutputSink& outputs, Script script, bool keep_states)
      : player_(plan.stop_cycle),
        runner_(plan, outputs, player_, *this, {.keep_states = keep_states}),
        script_(std::move(script)) {}
  ShowRunner& runner() { return runner_; }
  std::string saved;

 private:
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen&) override {
    player_.setPosition(cycle);
    // Each scripted step once: a seek back passes its frames again.
    if (const auto key = script_.keys.find(frame); key != script_.keys.end()) {
      runner_.typeKey(*keyNamed(key->second));
      script_.keys.erase(key);
    }
    if (script_.save_at == frame) saved = encodeShowState(runner_.state());
    if (const auto seek = script_.seeks.find(frame); seek != script_.seeks.end()) {
      player_.seekTo(seek->second);
      script_.seeks.erase(seek);
    }
  }

  Player player_;
  ShowRunner runner_;
  Script script_;
};

ShowPlan planOf(double seconds) {
  ShowPlan plan;
  plan.stop_cycle = cycleAtSeconds(seconds);
  return plan;
}

// Where the loaded run differs from the whole one, in words; empty where it does not.
std::string firstDifference(const RecordedOutputs& whole, const RecordedOutputs& loaded,
                            std::uint64_t after_frame, std::uint64_t first_sample) {
  for (const auto& [frame, hash] : whole.frames) {
    if (frame <= after_frame) continue;
    const auto it = loaded.frames.find(frame);
    if (it == loaded.frames.end()) return "frame " + std::to_string(frame) + " missing";
    if (it->second != hash) return "frame " + std::to_string(frame) + " differs";
  }
  const auto due_frames = std::count_if(whole.frames.begin(), whole.frames.end(),
                                        [&](const auto& f) { return f.first > after_frame; });
  if (loaded.frames.size() != static_cast<std::size_t>(due_frames)) {
    return std::to_string(loaded.frames.size()) + " frames where " + std::to_string(due_frames) +
           " were due";
  }
  if (whole.samples_handed.size() - first_sample != loaded.samples_handed.size()) {
    return "samples: " + std::to_string(loaded.samples_handed.size()) + " where " +
           std::to_string(whole.samples_handed.size() - first_sample) + " were due";
  }
  for (std::size_t i = 0; i < loaded.samples_handed.size(); ++i) {
    if (loaded.samples_handed[i] != whole.samples_handed[first_sample + i]) {
      return "sample " + std::to_string(first_sample + i) + " differs";
    }
  }
  std::vector<std::string> due;
  const Cycle after_cycle = after_frame * frame_cycles;
  for (const auto& [cycle, line] : whole.trace) {
    if (cycle > after_cycle) due.push_back(line);
  }
  std::vector<std::string> got;
  for (const auto& [cycle, line] : loaded.trace) got.push_back(line);
  if (got != due) {
    std::size_t i = 0;
    while (i < got.size() && i < due.size() && got[i] == due[i]) ++i;
    return "trace line " + std::to_string(i) + ": " + (i < got.size() ? got[i] : "(none)") +
           " where " + (i < due.size() ? due[i] : "(none)") + " was due";
  }
  return {};
}

TEST(ShowState, AStateLoadedInAFreshRunnerGoesOnAsTheRunThatSavedIt) {
  // Frames: before the first scene start, in the crowd, deep in the title (a kept speaker long
  // after its scene start), right after a scene start, and in the second pass after a typed key.
  const std::uint64_t save_frames[] = {3, 400, 2900, 1560, 6650};
  const ShowPlan plan = planOf(125);
  ScriptedFace::Script typing;
  typing.keys = {{2000, "space"}, {6600, "a"}};
  RecordedOutputs whole;
  ScriptedFace reference(plan, whole, typing, true);
  reference.runner().run();
  for (const std::uint64_t frame : save_frames) {
    RecordedOutputs saving_outputs;
    ScriptedFace::Script script = typing;
    script.save_at = frame;
    ScriptedFace saving(plan, saving_outputs, script, true);
    saving.runner().run();
    ASSERT_FALSE(saving.saved.empty()) << "frame " << frame;
    const ShowState state = decodeShowState(saving.saved);
    EXPECT_EQ(state.frame_cycle, frame * frame_cycles);

    // The keys still to come after the save are the ones the state carries.
    RecordedOutputs loaded;
    ScriptedFace::Script later;
    for (const auto& [at, key] : typing.keys) {
      if (at > frame) later.keys.emplace(at, key);
    }
    ScriptedFace loading(plan, loaded, later, true);
    loading.runner().resumeFrom(state);
    loading.runner().run();
    EXPECT_EQ(firstDifference(whole, loaded, frame, state.next_sample), "")
        << "saved at frame " << frame;
  }
}

TEST(ShowState, ASeekBackFromKeptStatesLandsAsAReplayFromTheStartDoes) {
  // Back within a scene, back across scenes, forward again into time already run through, back
  // past a typed key (which is forgotten, and the states after it), forward into time not kept.
  ScriptedFace::Script script;
  script.keys = {{4500, "b"}};
  script.seeks = {{3000, 2400 * frame_cycles + 7}, {3500, 600 * frame_cycles},
                  {1200, 3300 * frame_cycles},     {5800, 200 * frame_cycles},
                  {700, 5000 * frame_cycles},      {5100, 1010 * frame_cycles}};
  const ShowPlan plan = planOf(110);
  RecordedOutputs replayed;
  ScriptedFace replaying(plan, replayed, script, false);
  replaying.runner().run();
  RecordedOutputs restored;
  ScriptedFace restoring(plan, restored, script, true);
  restoring.runner().run();
  EXPECT_EQ(restored.frames, replayed.frames);
  EXPECT_TRUE(restored.samples_handed == replayed.samples_handed)
      << restored.samples_handed.size() << " and " << replayed.samples_handed.size() << " samples";
  EXPECT_EQ(restored.trace, replayed.trace);
  EXPECT_GT(restoring.runner().keptStates().bytes(), 0u);
}

TEST(ShowState, BytesOfAnotherVersionOrDamagedAreRefusedInOneLine) {
  RecordedOutputs outputs;
  ScriptedFace::Script script;
  script.save_at = 1000;
  ScriptedFace saving(planOf(20), outputs, script, true);
  saving.runner().run();
  const std::string good = saving.saved;
  ASSERT_NO_THROW(decodeShowState(good));
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  std::string other_version = good;
  other_version[4] = 99;
  std::string damaged = good;
  damaged[good.size() / 2] ^= 0x10;
  const Case cases[] = {
      {"another version", other_version, "another version of zuklombvrant"},
      {"a damaged byte", damaged, "damaged"},
      {"cut short", good.substr(0, good.size() - 3), "cut short"},
      {"no state at all", "RIFF....WAVEfmt ", "not a saved state"},
  };
  for (const Case& c : cases) {
    try {
      decodeShowState(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const StateFormatError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
  }
}

TEST(KeptStates, FindsTheNearestStatesForgetsALaterHistoryAndKeepsToItsSize) {
  // Scene starts at 100, 300, 400 and 600, speakers every 30 cycles from 30, 10 bytes each.
  KeptStates kept(200);
  const auto scene = [](Cycle at) { return ScenePoint{at, PassPoint::crowd, "machine", "sho"}; };
  for (Cycle at = 30; at <= 600; at += 30) {
    if (at % 100 == 0) kept.keepScene(scene(at));
    if (at % 100 == 90) kept.keepScene(scene(at + 10));
    kept.keepSpeaker({at, "speaker..."});
  }
  kept.keepScene(scene(250));  // not after the latest: known, ignored
  ASSERT_NE(kept.latestScene(), nullptr);
  EXPECT_EQ(kept.latestScene()->cycle, 600u);
  ASSERT_NE(kept.sceneBefore(451), nullptr);
  EXPECT_EQ(kept.sceneBefore(451)->cycle, 400u);
  EXPECT_EQ(kept.sceneBefore(400)->cycle, 300u) << "a state at the target is not before it";
  ASSERT_NE(kept.speakerBetween(400, 480), nullptr);
  EXPECT_EQ(kept.speakerBetween(400, 480)->cycle, 480u);
  EXPECT_EQ(kept.speakerBetween(480, 500), nullptr) << "none after the scene start";
  // 4 scene starts and 20 speakers are 240 bytes: the oldest scene start went, and the speakers
  // that only it served.
  EXPECT_LE(kept.bytes(), 200u);
  EXPECT_EQ(kept.sceneBefore(150), nullptr);
  EXPECT_EQ(kept.speakerBetween(0, 190), nullptr);
  kept.forgetFrom(450);
  EXPECT_EQ(kept.sceneBefore(10'000)->cycle, 400u);
  EXPECT_EQ(kept.latestScene()->cycle, 400u);
  EXPECT_EQ(kept.speakerBetween(400, 10'000)->cycle, 420u);
}

}  // namespace
}  // namespace zkv
