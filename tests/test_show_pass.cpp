// SPDX-License-Identifier: GPL-2.0-or-later
// Two full passes of the show: the scene order, the section waits and the pacing of every
// scene on both passes (the scroller's parity flips from one pass to the next).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "show_fixture.h"

namespace zkv {
namespace {

// What the show was doing at each frame start.
struct FrameState {
  Cycle cycle;
  std::string scene;
  int pass;
  float growHeight, runnerStep, swarmTime, interludeStep, scrollPos;
  TextCursor cursor;
};

class TwoPasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = std::make_unique<Run>();  // shared by the tests of this suite: the run takes a moment
  }
  static void TearDownTestSuite() { run_.reset(); }

  struct Run {
    Machine machine;
    Show show{machine};
    testing::Recorder recorder;
    std::vector<FrameState> frames;
    std::string scene = "start";
    int pass = 0;
    Run() {
      machine.setObserver(&recorder);
      recorder.on_frame = [this](std::uint64_t, Cycle cycle, const Screen&) {
        for (auto it = recorder.events.rbegin(); it != recorder.events.rend(); ++it) {
          if (it->event == "scene") {
            scene = it->field("name");
            break;
          }
        }
        pass = 0;
        for (const auto& e : recorder.events)
          pass += e.event == "scene" && e.field("name") == "crowd";
        frames.push_back({cycle, scene, pass, show.growHeight, show.runnerStep, show.swarmTime,
                          show.interludeStep, show.scrollPos, machine.textCursor()});
      };
      // Two passes last about 217 seconds; stop in the third.
      testing::runShowUntil(machine, show, cycleAtSeconds(225));
    }
    std::vector<FrameState> inScene(const std::string& name, int p) const {
      std::vector<FrameState> out;
      for (const auto& f : frames) {
        if (f.scene == name && f.pass == p) out.push_back(f);
      }
      return out;
    }
  };
  static std::unique_ptr<Run> run_;
};

std::unique_ptr<TwoPasses::Run> TwoPasses::run_;

TEST_F(TwoPasses, ScenesInOrderAndTheTuneNeverRunsDry) {
  std::vector<std::string> scenes;
  for (const auto& e : run_->recorder.named("scene")) scenes.push_back(e.field("name"));
  const std::vector<std::string> pass{"crowd", "grow", "title", "runner", "interlude", "swarm"};
  std::vector<std::string> expected;
  for (int p = 0; p < 2; ++p) expected.insert(expected.end(), pass.begin(), pass.end());
  expected.push_back("crowd");
  ASSERT_GE(scenes.size(), expected.size());
  scenes.resize(expected.size());
  EXPECT_EQ(scenes, expected);
  EXPECT_TRUE(run_->recorder.named("idle").empty());
}

TEST_F(TwoPasses, TheRunnersWaitForASectionEndAfterTheTitle) {
  const auto& events = run_->recorder.events;
  for (int p = 1; p <= 2; ++p) {
    Cycle title = 0, runner = 0;
    int seen = 0;
    for (const auto& e : events) {
      if (e.event == "scene" && e.field("name") == "title" && ++seen == p) title = e.cycle;
      if (title && !runner && e.event == "scene" && e.field("name") == "runner") runner = e.cycle;
    }
    ASSERT_TRUE(title && runner);
    // The title ends with the last of its seven pauses; a section end leading to section 3
    // must come after it, before the runners.
    Cycle title_end = 0;
    int pauses = 0;
    for (const auto& e : events) {
      if (e.event == "pause" && e.cycle > title && ++pauses == 7) title_end = e.cycle;
    }
    bool section_end_between = false;
    for (const auto& e : events) {
      if (e.event == "section_end" && e.cycle > title_end && e.cycle < runner) {
        section_end_between = true;
        EXPECT_EQ(e.number("next"), 3);
      }
    }
    EXPECT_TRUE(section_end_between) << "pass " << p;
  }
}

TEST_F(TwoPasses, GrowRunsOnePassPerFrameFromPass26) {
  for (int p = 1; p <= 2; ++p) {
    std::map<int, int> frames_at_height;
    for (const auto& f : run_->inScene("grow", p))
      ++frames_at_height[static_cast<int>(f.growHeight)];
    for (int h = 106; h <= 198; h += 4)
      EXPECT_EQ(frames_at_height[h], 1) << "height " << h << ", pass " << p;
  }
}

TEST_F(TwoPasses, EachTypedCharacterWaitsNineOrTenFrames) {
  for (int p = 1; p <= 2; ++p) {
    // From the grow scene's last frame to the runners: the cursor's moves, frame by frame.
    const auto& all = run_->frames;
    std::size_t k = 0;
    while (all[k].pass < p || all[k].scene != "title") ++k;
    TextCursor previous = all[k - 1].cursor;
    TextCursor last_typed{};
    std::size_t last_typed_frame = 0;
    int typed = 0;
    for (; all[k].scene == "title"; ++k) {
      const TextCursor now = all[k].cursor;
      // A typed character leaves the cursor past column 1; line ends alone put it there.
      if (now != previous && now.column >= 2) {
        ++typed;
        // Two characters of one line are apart by one typeDelay and nothing else.
        if (now.row == last_typed.row && now.column == last_typed.column + 1) {
          const std::size_t frames = k - last_typed_frame;
          EXPECT_TRUE(frames == 9 || frames == 10)
              << "pass " << p << ", character " << typed << ": " << frames;
        }
        last_typed = now;
        last_typed_frame = k;
      }
      previous = now;
    }
    EXPECT_EQ(typed, 122) << "pass " << p;
  }
}

TEST_F(TwoPasses, RunnersMoveOneStepPerFrame) {
  for (int p = 1; p <= 2; ++p) {
    const auto frames = run_->inScene("runner", p);
    // The first step starts wherever the pause before it ended, so a frame may also start
    // inside it; from then on each step is exactly one frame.
    std::size_t first = 0;
    while (first < frames.size() && frames[first].runnerStep == 0) ++first;
    ASSERT_TRUE(first == 1 || first == 2) << "pass " << p;
    ASSERT_GE(frames.size(), first + 4 * 412 - 1);
    for (std::size_t k = 1; k < 4 * 412; ++k) {
      ASSERT_EQ(frames[first + k - 1].runnerStep, static_cast<float>(k % 412))
          << "pass " << p << ", step " << k;
    }
  }
}

TEST_F(TwoPasses, InterludeTakesThirtyFramesAndMovesTheCredits) {
  for (int p = 1; p <= 2; ++p) {
    const auto frames = run_->inScene("interlude", p);
    const auto runner = run_->inScene("runner", p);
    // Two frames a repetition; a music handler can make one of them three. Near a section
    // end two handlers come 148 ticks apart, and both can fall into the interlude.
    const std::size_t count = frames.size();
    std::size_t handlers = 0;
    const Cycle from = frames.front().cycle - frame_cycles;
    const Cycle to = frames.back().cycle;
    for (const auto& e : run_->recorder.named("music_low")) {
      handlers += e.cycle > from && e.cycle < to;
    }
    EXPECT_GE(count, 30u) << "pass " << p;
    EXPECT_LE(count, 30u + handlers) << "pass " << p << ", " << handlers << " handler calls";
    // Fifteen calls move the text on by 7 windows on the first pass and 8 on the second.
    const float before = runner.back().scrollPos;
    const float after = frames.back().scrollPos;
    EXPECT_EQ(after - before, p == 1 ? 7 : 8) << "pass " << p;
  }
}

TEST_F(TwoPasses, SwarmTakesTwoFramesAStepOnceFiguresAppear) {
  for (int p = 1; p <= 2; ++p) {
    std::map<int, int> frames_at_time;
    for (const auto& f : run_->inScene("swarm", p)) ++frames_at_time[static_cast<int>(f.swarmTime)];
    for (int t = 5; t <= 55; t += 5) EXPECT_EQ(frames_at_time[t], 1) << "t " << t << ", pass " << p;
    for (int t = 60; t <= 1995; t += 5)
      EXPECT_EQ(frames_at_time[t], 2) << "t " << t << ", pass " << p;
  }
}

TEST_F(TwoPasses, TheSwarmsLastPictureOpensTheNextPass) {
  // Row 2 is blanked, the cursor stands at row 3 as the second pass's crowd begins.
  const auto crowd2 = run_->inScene("crowd", 2);
  ASSERT_FALSE(crowd2.empty());
  EXPECT_EQ(crowd2.front().cursor, (TextCursor{3, 1}));
}

}  // namespace
}  // namespace zkv
