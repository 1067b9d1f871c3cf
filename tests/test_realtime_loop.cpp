// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime loop's pure parts: which frame is on show as the picture trails the sound (the
// delay, a seek's or a pause's held frame, a latency that grows or shrinks), and the sound as the
// player's speed and volume have it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "case_names.h"
#include "host/realtime/delayed_frames.h"
#include "host/realtime/realtime_runner.h"

namespace zkv {
namespace {

using testing::PrintTo;

// Frame k's screen has one pixel lit, at x = k; -1 stands for the black screen.
Screen frameScreen(std::uint64_t frame) {
  Screen screen;
  screen.set(static_cast<int>(frame), 0, 1);
  return screen;
}

int frameOf(const Screen& screen) {
  for (int x = 0; x < screen_width; ++x) {
    if (screen.at(x, 0) != 0) return x;
  }
  return -1;
}

struct Step {
  std::uint64_t frame;
  std::optional<std::uint64_t> follow;  // the delay changes to this, in frames
  std::optional<std::uint64_t> hold;    // this frame holds (a seek landed, a pause ended)
  bool pause = false;                   // paused here: on show at once, no advance
  int shown;                            // the frame on show afterwards
};

TEST(DelayedFrames, TrailsTheSoundHoldsAfterSeeksAndFollowsTheLatency) {
  const Step steps[] = {
      // Three frames of delay: black until frame 3 shows frame 0.
      {0, {}, {}, false, -1},
      {2, {}, {}, false, -1},
      {3, {}, {}, false, 0},
      {4, {}, {}, false, 1},
      // The delay grows to 6: the picture stands at 1 until it is 6 behind, frames kept across.
      {5, 6, {}, false, 1},
      {6, {}, {}, false, 1},
      {7, {}, {}, false, 1},
      {8, {}, {}, false, 2},
      // A seek lands at 10: it holds until the sound has caught up with it.
      {10, {}, 10, false, 10},
      {15, {}, {}, false, 10},
      {16, {}, {}, false, 10},
      {17, {}, {}, false, 11},
      // The delay shrinks to 2: the picture jumps ahead.
      {18, 2, {}, false, 16},
      // A pause stops at the frame that has started; play then holds it.
      {19, {}, {}, true, 19},
      {20, {}, 19, false, 19},
      {21, {}, {}, false, 19},
      {22, {}, {}, false, 20},
  };
  DelayedFrames frames(3);
  std::uint64_t next = 0;
  for (const Step& step : steps) {
    // The frames between the steps, as the loop has them: kept and advanced.
    for (; next < step.frame; ++next) {
      frames.keep(next, frameScreen(next));
      frames.advance(next);
    }
    next = step.frame + 1;
    frames.keep(step.frame, frameScreen(step.frame));
    if (step.follow) frames.follow(*step.follow, step.frame);
    if (step.pause) {
      frames.showNow(step.frame);
    } else {
      if (step.hold) frames.holdFrom(*step.hold);
      frames.advance(step.frame);
    }
    EXPECT_EQ(frameOf(frames.shown()), step.shown) << "at frame " << step.frame;
  }
}

TEST(DelayedFrames, DelayIsTheLatencyInWholeFrames) {
  EXPECT_EQ(DelayedFrames::delayFramesFor(0), 0u);
  EXPECT_EQ(DelayedFrames::delayFramesFor(0.085), 5u);  // 5.09 frames at 59.92 Hz
  EXPECT_EQ(DelayedFrames::delayFramesFor(0.2), 12u);   // 11.98
}

struct SoundCase {
  const char* name;
  PlayerState state;
  std::vector<std::int16_t> expected;  // from the samples 1000, -1000, 2000, -2000
};

class SoundAsPlayed : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundAsPlayed, FollowsSpeedMuteAndVolume) {
  EXPECT_EQ(soundAsPlayed({1000, -1000, 2000, -2000}, GetParam().state), GetParam().expected);
}

PlayerState at(int speed_index, int volume_percent = 100, bool muted = false,
               bool fast_forward = false) {
  PlayerState state;
  state.speed_index = speed_index;
  state.volume_percent = volume_percent;
  state.muted = muted;
  state.fast_forward = fast_forward;
  return state;
}

INSTANTIATE_TEST_SUITE_P(
    Player, SoundAsPlayed,
    ::testing::Values(SoundCase{"1x as it is", at(1), {1000, -1000, 2000, -2000}},
                      SoundCase{"1x at 50 %", at(1, 50), {500, -500, 1000, -1000}},
                      SoundCase{"1x at 0 %", at(1, 0), {0, 0, 0, 0}},
                      SoundCase{"muted: silence as long", at(1, 100, true), {0, 0, 0, 0}},
                      SoundCase{"2x: silence half as long", at(2), {0, 0}},
                      SoundCase{"half speed: silence twice as long", at(0),
                                std::vector<std::int16_t>(8)},
                      SoundCase{"fast forward: an eighth", at(1, 100, false, true), {}}),
    testing::CaseName{});

}  // namespace
}  // namespace zkv
