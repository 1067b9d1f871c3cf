// SPDX-License-Identifier: GPL-2.0-or-later
// The stick figure and the figure scenes: their pictures, positions, draws and pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "show_fixture.h"

namespace zkv {
namespace {

using testing::Recorder;
using testing::setPixels;
using Pixels = std::set<std::pair<int, int>>;

// A show on a fresh machine, watched by a recorder.
struct Stage {
  Machine machine;
  Show show{machine};
  Recorder recorder;
  Stage() { machine.setObserver(&recorder); }
  explicit Stage(MachineOptions options) : machine(options) { machine.setObserver(&recorder); }
};

TEST(StickFigure, HeightThirtyOnLine120) {
  Stage stage;
  Show& show = stage.show;
  show.figX = 221;
  show.figY = 120;
  show.figHeight = 30;
  show.figColour = 3;
  show.drawStickFigure();
  const Pixels drawn = setPixels(stage.machine.screen(), 3);

  Pixels expected;
  // Head: radius 5 across, 4 up and down, centred on (221, 95).
  for (int x = -2; x <= 2; ++x) expected.insert({{221 + x, 91}, {221 + x, 99}});
  for (int s : {-1, 1}) {
    expected.insert({{221 + 3 * s, 92},
                     {221 + 3 * s, 98},
                     {221 + 4 * s, 93},
                     {221 + 5 * s, 93},
                     {221 + 4 * s, 97},
                     {221 + 5 * s, 97},
                     {221 + 5 * s, 94},
                     {221 + 5 * s, 95},
                     {221 + 5 * s, 96}});
  }
  // Body, from the shoulders to the hips.
  for (int y = 100; y <= 110; ++y) expected.insert({221, y});
  // Arms and legs, worked out by hand from the quarter-pixel rule: each starts at its left end.
  const int left_arm[11] = {216, 217, 217, 218, 218, 219, 219, 220, 220, 221, 221};   // y 110 up
  const int right_arm[11] = {221, 222, 222, 223, 223, 224, 224, 225, 225, 226, 226};  // y 100 down
  for (int k = 0; k <= 10; ++k) {
    expected.insert({left_arm[k], 110 - k});
    expected.insert({right_arm[k], 100 + k});
    expected.insert({left_arm[k], 120 - k});   // the left leg
    expected.insert({right_arm[k], 110 + k});  // the right leg
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(show.headY, 95);
  EXPECT_EQ(show.headRadius, 5);

  // Drawn again in colour 0 it takes exactly its own pixels away, whatever set them.
  Screen& screen = stage.machine.screen();
  screen.fillBox(200, 80, 240, 125, 2);
  show.drawStickFigure();
  show.figColour = 0;
  show.drawStickFigure();
  for (int y = 80; y <= 125; ++y) {
    for (int x = 200; x <= 240; ++x) {
      EXPECT_EQ(screen.at(x, y), expected.count({x, y}) ? 0 : 2) << x << "," << y;
    }
  }
}

TEST(StickFigure, OffTheScreenIsClippedAndRepeatable) {
  Stage stage;
  Show& show = stage.show;
  show.figX = -3;
  show.figY = 200;
  show.figHeight = 31;  // not a multiple of 6: fractional radius and line ends
  show.figColour = 2;
  show.drawStickFigure();
  const Screen first = stage.machine.screen();
  EXPECT_FALSE(setPixels(first, 2).empty());
  show.drawStickFigure();
  EXPECT_EQ(stage.machine.screen(), first);
}

TEST(CrowdScene, FirstFigureWavesAndPauses) {
  Stage stage;
  Show& show = stage.show;
  bool first_seen = false;
  stage.recorder.on_frame = [&](std::uint64_t, Cycle, const Screen& screen) {
    if (first_seen || setPixels(screen, 3).empty()) return;
    first_seen = true;
    Stage reference;
    reference.show.figX = 221;
    reference.show.figY = 120;
    reference.show.figHeight = 30;
    reference.show.figColour = 3;
    reference.show.drawStickFigure();
    EXPECT_EQ(screen, reference.machine.screen())
        << testing::screenDifference(screen, reference.machine.screen());
  };
  show.crowdScene();
  EXPECT_TRUE(first_seen);
  const auto draws = stage.recorder.named("rnd");
  EXPECT_EQ(draws.size(), 2u * 273);
  const auto pauses = stage.recorder.named("pause");
  ASSERT_EQ(pauses.size(), 3u);
  // A wave of 91 figures lasts 1.5 to 3.1 seconds.
  Cycle wave_start = 0;
  for (const auto& pause : pauses) {
    const double seconds = double(pause.number("start_cycle") - wave_start) / timer_hz;
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 3.1);
    wave_start = pause.cycle;
  }
  EXPECT_EQ(show.figHeight, 30);
}

TEST(CrowdScene, EveryFigureStaysOnTheScreen) {
  // x never exceeds 309 and y 199 however the draws fall; draws of the whole period agree.
  RandomGenerator random;
  for (int i = 0; i < (1 << 23); ++i) {
    const double x = floorValue(random.next() * 300.0) + 10;
    const double y = floorValue(random.next() * 170.0) + 30;
    ASSERT_TRUE(x >= 10 && x <= 309 && y >= 30 && y <= 199);
  }
}

// The grow scene over a screen full of colour 2, watched at every frame start.
struct GrowRun {
  Stage stage;
  std::map<int, Screen> frames_by_height;  // passes 26 to 50 end with a frame wait
  std::vector<int> heights_at_frames;
  GrowRun() {
    stage.machine.screen().fillBox(0, 0, 319, 199, 2);
    stage.recorder.on_frame = [this](std::uint64_t, Cycle, const Screen& screen) {
      const int h = static_cast<int>(stage.show.growHeight);
      heights_at_frames.push_back(h);
      // The last frame of a pass starts in its own frame wait, after all its drawing.
      if (stage.show.growHeight > 100) frames_by_height.insert_or_assign(h, screen);
    };
    stage.show.growScene();
  }
};

TEST(GrowScene, SecondHalfRunsOnePassPerFrame) {
  GrowRun run;
  std::vector<int> late;
  int early_frames = 0;
  for (int h : run.heights_at_frames) {
    if (h >= 102) {
      late.push_back(h);
    } else {
      ++early_frames;
    }
  }
  // Pass 26 starts wherever passes 1 to 25 left off, so a frame may also start inside it;
  // from pass 27 on every pass sees exactly one.
  std::vector<int> expected;
  for (int h = 102; h <= 198; h += 4) expected.push_back(h);
  if (late.size() == expected.size() + 1) expected.insert(expected.begin(), 102);
  EXPECT_EQ(late, expected) << "passes 26 to 50 each wait exactly one frame";
  EXPECT_LT(early_frames, 30) << "passes 1 to 25 run as fast as the drawing goes";
}

TEST(GrowScene, LandmarkPasses) {
  GrowRun run;
  struct Landmark {
    int height, left_band, right_band, drawn_at;
  };
  // Bands: five columns from H - 7 and from 323 - H - 4 (H the height before the pass).
  for (const Landmark& l : {Landmark{102, 91, 221, 149}, Landmark{170, 159, 153, 183},
                            Landmark{174, -1, -1, 185}, Landmark{198, -1, -1, 197}}) {
    const Screen& screen = run.frames_by_height.at(l.height);
    for (int band : {l.left_band, l.right_band}) {
      if (band < 0) continue;
      for (int x = band; x < band + 5; ++x) {
        EXPECT_EQ(screen.at(x, 0), 0) << "band column " << x << " at height " << l.height;
        EXPECT_EQ(screen.at(x, 199), 0) << "band column " << x << " at height " << l.height;
      }
    }
    // The new figure's feet, one head radius to each side, on its foot line and one below.
    const int spread = static_cast<int>(std::nearbyint(l.height / 6.0f));
    for (int y : {l.drawn_at, l.drawn_at + 1}) {
      EXPECT_EQ(screen.at(160 - spread, y), 3) << "height " << l.height;
      EXPECT_EQ(screen.at(160 + spread, y), 3) << "height " << l.height;
    }
  }
  // By pass 43 the bands have wiped the whole screen once: row 5 lies above every figure.
  for (int x = 0; x < screen_width; ++x) EXPECT_EQ(run.frames_by_height.at(170).at(x, 5), 0);
  // Before that, the middle of row 5 still shows what the crowd left there.
  EXPECT_EQ(run.frames_by_height.at(162).at(158, 5), 2);
}

TEST(GrowScene, EndsWithTheLastFigureAlone) {
  GrowRun run;
  const Show& show = run.stage.show;
  EXPECT_EQ(show.figX, 160);
  EXPECT_EQ(show.figY, 198);
  EXPECT_EQ(show.figHeight, 198);
  EXPECT_EQ(show.figColour, 3);
  EXPECT_EQ(show.growPrevFootY, 197);

  Stage reference;
  reference.show.figX = 160;
  reference.show.figHeight = 198;
  reference.show.figColour = 3;
  for (float y : {197.0f, 198.0f}) {
    reference.show.figY = y;
    reference.show.drawStickFigure();
  }
  EXPECT_EQ(run.stage.machine.screen(), reference.machine.screen())
      << testing::screenDifference(run.stage.machine.screen(), reference.machine.screen());
}

// The runner scene from the show's own hand-off: height 30, foot line 200, a built scroller.
struct RunnerRun {
  // Started inside a frame, so the first frame to start is step 0's own wait.
  Stage stage{MachineOptions{reference_costs, true, 5000}};
  std::vector<float> runner_at_frames;
  std::vector<Screen> mid_passes;
  RunnerRun() {
    Show& show = stage.show;
    show.buildScrollText();
    show.figHeight = 30;
    show.figY = 200;
    stage.recorder.on_frame = [this](std::uint64_t, Cycle, const Screen& screen) {
      runner_at_frames.push_back(stage.show.runnerStep);
      if (stage.show.runnerStep == 200) mid_passes.push_back(screen);
    };
    show.runnerScene();
  }
};

TEST(RunnerScene, OneStepPerFrameAndEightDrawsInOrder) {
  RunnerRun run;
  ASSERT_EQ(run.runner_at_frames.size(), 4u * 412);
  for (std::size_t k = 0; k < 4 * 412; ++k) {
    ASSERT_EQ(run.runner_at_frames[k], static_cast<float>(k % 412)) << "frame " << k;
  }
  const auto draws = run.stage.recorder.named("rnd");
  ASSERT_EQ(draws.size(), 8u);
  RandomGenerator random;
  for (int i = 0; i < 8; ++i) {
    const float value = random.next();
    EXPECT_EQ(draws[i].number("state"), random.state());
    EXPECT_EQ(draws[i].field("by"), "runner");
    if (i % 2 == 1) {
      // Each pass ends by drawing the next foot line, 75 to 199.
      const double foot = floorValue(value * 125.0) + 75;
      EXPECT_TRUE(foot >= 75 && foot <= 199);
    }
  }
  EXPECT_EQ(run.stage.show.figX, 411);
  EXPECT_EQ(run.stage.show.figColour, 3);
}

TEST(RunnerScene, SmearsInCyanOrMagentaBelowTheCredits) {
  RunnerRun run;
  ASSERT_EQ(run.mid_passes.size(), 4u);
  for (const Screen& screen : run.mid_passes) {
    for (int y = 0; y < screen_height; ++y) {
      for (int x = 0; x < screen_width; ++x) {
        const int c = screen.at(x, y);
        if (y >= 8 && y <= 15) {
          ASSERT_TRUE(c == 0 || c == 3) << "row 2 holds only the credits";
        } else if (y < 46) {
          ASSERT_EQ(c, 0) << "no runner reaches above its highest head top, 46";
        } else {
          ASSERT_TRUE(c == 0 || c == 1 || c == 2 || c == 3);
        }
      }
    }
    // Between the black follower and the runner lies the pass's smear, in one trail colour.
    const auto cyan = setPixels(screen, 1).size();
    const auto magenta = setPixels(screen, 2).size();
    EXPECT_GT(cyan + magenta, 1000u);
  }
  // The first pass's feet stand on line 200, below the screen: its legs are cut at row 199.
  EXPECT_GT(setPixels(run.mid_passes[0], 1).size() + setPixels(run.mid_passes[0], 2).size(), 0u);
}

// The swarm on a screen full of colour 2, watched at every frame start.
struct SwarmRun {
  // Started outside a retrace, as the show does after clearing the screen.
  Stage stage{MachineOptions{reference_costs, true, 5000}};
  std::map<int, std::pair<float, float>> first_figure;  // t -> (x, foot line)
  std::map<int, float> heights;
  std::map<int, Screen> screens;
  int frames = 0;
  int max_drawn = 0;
  SwarmRun() {
    Show& show = stage.show;
    show.buildScrollText();
    show.figColour = 3;
    stage.machine.screen().fillBox(0, 0, 319, 199, 2);
    stage.recorder.on_frame = [this](std::uint64_t, Cycle, const Screen& screen) {
      const Show& s = stage.show;
      ++frames;
      const int t = static_cast<int>(s.swarmTime);
      if (s.swarmCount >= 1) first_figure[t] = {s.swarmNewX[1], s.swarmNewY[1]};
      heights[t] = s.figHeight;
      if (t == 60) screens.insert_or_assign(t, screen);  // after the step's drawing
    };
    show.swarmScene();
  }
};

TEST(SwarmScene, PositionsCountsAndHeights) {
  SwarmRun run;
  const auto near = [&](int t, double x, double y) {
    const auto [fx, fy] = run.first_figure.at(t);
    EXPECT_NEAR(fx, x, 0.005) << "t = " << t;
    EXPECT_NEAR(fy, y, 0.005) << "t = " << t;
  };
  near(60, 144.17, 131.64);
  near(495, 217.49, 140.29);
  near(500, 204.04, 170.16);
  EXPECT_EQ(run.first_figure.count(55), 0u) << "no figure before t = 60";
  EXPECT_EQ(run.heights.at(60), 2);
  EXPECT_EQ(run.heights.at(90), 3);
  EXPECT_FLOAT_EQ(run.heights.at(65), static_cast<float>(static_cast<float>(65 / 60.0) * 2.0));
  EXPECT_EQ(run.heights.at(360), 12);
  EXPECT_EQ(run.heights.at(365), 12) << "capped at six figures";
  EXPECT_EQ(run.stage.show.swarmCount, 6);
  // 12 empty steps at one frame each, then 389 steps of two frames.
  EXPECT_EQ(run.frames, 12 + 2 * 389);
}

TEST(SwarmScene, FirstBoxOfANewFigureIsStaleAndFigureOneAtPixel144_132) {
  SwarmRun run;
  // t = 60: the box at the stale (0, 0) touches only row 0, columns 0 to 4.
  const Screen& at60 = run.screens.at(60);
  for (int x = 0; x <= 4; ++x) EXPECT_EQ(at60.at(x, 0), 0);
  EXPECT_EQ(at60.at(5, 0), 2);
  EXPECT_EQ(at60.at(0, 1), 2);
  // A figure 2 tall standing on (144.17, 131.64): its feet on pixel (144, 132).
  EXPECT_EQ(at60.at(144, 132), 3);
  EXPECT_EQ(run.stage.show.swarmOldX[6], run.stage.show.figX) << "figure 6 drawn last";
}

}  // namespace
}  // namespace zkv
