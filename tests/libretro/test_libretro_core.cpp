// SPDX-License-Identifier: GPL-2.0-or-later
// The libretro core as a frontend drives it, loaded with dlopen: with no game it shows the
// headless run's frames and plays its samples exactly; a state saved at a frame and loaded in a
// fresh instance, or loaded again and again one frame back (rewind), goes on exactly as the run
// that never stopped; a state of another version is refused in one line; Ctrl+C ends the show
// and asks the frontend to shut down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/show_runner.h"
#include "libretro/libretro_frontend.h"
#include "machine/timing.h"

namespace zkv {
namespace {

using test::LibretroFrontend;

// The headless run: every frame's pixels and the samples handed on before it starts.
class HeadlessRecording final : public OutputSink, public ShowFace {
 public:
  struct Frame {
    Screen::Pixels pixels;
    std::size_t samples_before;
  };
  std::vector<Frame> frames;
  std::vector<std::int16_t> sound;

  HeadlessRecording(std::uint64_t frame_count, bool speaker_filter,
                    std::vector<TimedKey> keys = {}) {
    ShowPlan plan;
    plan.keys = std::move(keys);
    plan.stop_cycle = frame_count * frame_cycles;
    plan.speaker_filter = speaker_filter;
    Player player(plan.stop_cycle);
    ShowRunner runner(plan, *this, player, *this);
    runner.run();
  }

 private:
  bool wantsTrace() const override { return false; }
  bool wantsSound() const override { return true; }
  void frame(std::uint64_t, const Screen& screen) override {
    frames.push_back({screen.pixels(), sound.size()});
  }
  void samples(const std::vector<std::int16_t>& samples) override {
    sound.insert(sound.end(), samples.begin(), samples.end());
  }
  void traced(const TraceEvent&) override {}
};

// Where two pictures differ first, in words; empty where they do not.
std::string pictureDifference(const Screen::Pixels& got, const Screen::Pixels& due) {
  const auto [g, d] = std::mismatch(got.begin(), got.end(), due.begin());
  if (g == got.end()) return {};
  const auto at = g - got.begin();
  return "pixel (" + std::to_string(at % screen_width) + ", " + std::to_string(at / screen_width) +
         ") is " + std::to_string(*g) + " where " + std::to_string(*d) + " was due";
}

// Where two runs' handed-over picture and sound differ first; empty where they do not.
std::string runDifference(const LibretroFrontend::Run& got, const LibretroFrontend::Run& due) {
  if (got.presents != 1) return std::to_string(got.presents) + " pictures presented";
  if (std::string d = pictureDifference(got.pixels, due.pixels); !d.empty()) return d;
  if (got.left != due.left) {
    return std::to_string(got.left.size()) + " samples where " + std::to_string(due.left.size()) +
           " were due, or other ones";
  }
  if (got.right != got.left) return "the two channels differ";
  return {};
}

// Runs the core `frame_count` frames (`before_run(k)` before retro_run k) and says where its
// pictures or sound first differ from the headless run's; empty where they do not.
template <class BeforeRun>
std::string headlessDifference(LibretroFrontend& frontend, const HeadlessRecording& headless,
                               std::uint64_t frame_count, BeforeRun before_run) {
  std::vector<std::int16_t> played;
  for (std::uint64_t k = 0; k < frame_count; ++k) {
    before_run(k);
    const LibretroFrontend::Run run = frontend.run();
    const std::string at = "frame " + std::to_string(k) + ": ";
    if (run.presents != 1) return at + std::to_string(run.presents) + " pictures presented";
    if (std::string d = pictureDifference(run.pixels, headless.frames[k].pixels); !d.empty()) {
      return at + d;
    }
    if (run.right != run.left) return at + "the two channels differ";
    played.insert(played.end(), run.left.begin(), run.left.end());
    if (played.size() != headless.frames[k].samples_before) {
      return at + std::to_string(played.size()) + " samples played where " +
             std::to_string(headless.frames[k].samples_before) + " were due";
    }
  }
  const auto [p, h] = std::mismatch(played.begin(), played.end(), headless.sound.begin());
  if (p != played.end()) return "sample " + std::to_string(p - played.begin()) + " differs";
  return {};
}

std::string corePath() {
  return ZKV_LIBRETRO_CORE;
}

TEST(LibretroCore, DeclaresNoGameTheScreenTheFrameRateAndTheSound) {
  LibretroFrontend frontend(corePath());
  EXPECT_TRUE(frontend.no_game);
  ASSERT_TRUE(frontend.load_game(nullptr));
  EXPECT_EQ(frontend.pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
  EXPECT_TRUE(frontend.keyboard_set());
  const retro_system_av_info info = frontend.avInfo();
  EXPECT_EQ(info.geometry.base_width, 320u);
  EXPECT_EQ(info.geometry.base_height, 200u);
  EXPECT_FLOAT_EQ(info.geometry.aspect_ratio, 4.0F / 3.0F);
  EXPECT_EQ(info.timing.fps, 1193182.0 / 19912.0);
  EXPECT_EQ(info.timing.sample_rate, 48000.0);
}

TEST(LibretroCore, ShowsTheHeadlessFramesAndPlaysItsSamplesOnBothChannels) {
  constexpr std::uint64_t frame_count = 1800;
  for (const bool filter : {true, false}) {
    SCOPED_TRACE(filter ? "speaker filter on" : "speaker filter off");
    const HeadlessRecording headless(frame_count, filter);
    ASSERT_EQ(headless.frames.size(), frame_count);
    LibretroFrontend frontend(corePath(), filter ? "on" : "off");
    ASSERT_TRUE(frontend.load_game(nullptr));
    EXPECT_EQ(headlessDifference(frontend, headless, frame_count, [](std::uint64_t) {}), "");
    EXPECT_GT(headless.frames.back().samples_before, 1'440'000u);
  }
}

TEST(LibretroCore, KeysReachTheShowAsInTheWindowAtTheCycleAfterTheFrame) {
  // A key the frontend reports before retro_run k goes down at the cycle after frame k-1's
  // start, as the window types it. Each key ends a whole-second pause early, so a key lost or
  // typed a frame late shows.
  struct Case {
    const char* name;
    std::uint64_t before_frame;
    unsigned keycode;
    std::uint16_t modifiers;
    const char* key;
  };
  const Case cases[] = {
      {"a space in the crowd's first pause", 200, RETROK_SPACE, 0, "space"},
      {"a letter in the title's first pause", 1250, RETROK_q, 0, "q"},
      {"an F1 in the title's second pause", 1450, RETROK_F1, 0, "f1"},
  };
  constexpr std::uint64_t frame_count = 2400;
  for (const Case& c : cases) {
    const HeadlessRecording headless(frame_count, true,
                                     {{(c.before_frame - 1) * frame_cycles + 1, *keyNamed(c.key)}});
    LibretroFrontend frontend(corePath());
    ASSERT_TRUE(frontend.load_game(nullptr));
    const auto keyed = [&](std::uint64_t k) {
      if (k == c.before_frame) {
        frontend.key(true, c.keycode, c.modifiers);
        frontend.key(false, c.keycode, c.modifiers);
      }
    };
    EXPECT_EQ(headlessDifference(frontend, headless, frame_count, keyed), "") << c.name;
  }
}

// The uninterrupted run of the core: what every retro_run handed over, and the states saved.
struct CoreRecording {
  std::vector<LibretroFrontend::Run> runs;
  std::map<std::uint64_t, std::vector<char>> states;  // after the run of that frame
};

CoreRecording recordCore(LibretroFrontend& frontend, std::uint64_t frame_count,
                         const std::vector<std::uint64_t>& save_after,
                         const std::map<std::uint64_t, unsigned>& keys_after) {
  CoreRecording recording;
  EXPECT_TRUE(frontend.load_game(nullptr));
  for (std::uint64_t k = 0; k < frame_count; ++k) {
    recording.runs.push_back(frontend.run());
    if (std::find(save_after.begin(), save_after.end(), k) != save_after.end()) {
      recording.states[k] = frontend.save();
      EXPECT_FALSE(recording.states[k].empty()) << "no state at frame " << k;
    }
    if (const auto key = keys_after.find(k); key != keys_after.end()) {
      frontend.key(true, key->second);
      frontend.key(false, key->second);
    }
  }
  return recording;
}

TEST(LibretroCore, AStateLoadedInAFreshInstanceGoesOnAsTheRunThatNeverStopped) {
  // Before the first scene starts, in the crowd, right after a scene start, deep in the title,
  // in the second minute after a key typed (a space ends a whole-second pause), and in the
  // second pass.
  const std::vector<std::uint64_t> save_after = {3, 400, 1560, 2900, 4000, 6650};
  constexpr std::uint64_t frames_on = 240;
  LibretroFrontend frontend(corePath());
  const CoreRecording whole =
      recordCore(frontend, 6650 + frames_on + 1, save_after, {{3800, RETROK_SPACE}});
  for (const std::uint64_t saved : save_after) {
    frontend.restart();
    ASSERT_TRUE(frontend.load_game(nullptr));
    ASSERT_TRUE(frontend.load(whole.states.at(saved))) << "frame " << saved;
    for (std::uint64_t k = saved + 1; k <= saved + frames_on; ++k) {
      ASSERT_EQ(runDifference(frontend.run(), whole.runs[k]), "")
          << "saved after frame " << saved << ", frame " << k;
    }
  }
}

TEST(LibretroCore, RewindLoadsAStateOneFrameBackAgainAndAgainExactly) {
  constexpr std::uint64_t first = 2990, last = 3000;
  std::vector<std::uint64_t> save_after;
  for (std::uint64_t k = first; k <= last; ++k) save_after.push_back(k);
  LibretroFrontend frontend(corePath());
  const CoreRecording whole = recordCore(frontend, last + 200, save_after, {});
  // Back frame by frame, as a frontend's rewind steps: each state loaded, one frame run.
  for (std::uint64_t k = last; k > first; --k) {
    ASSERT_TRUE(frontend.load(whole.states.at(k - 1)));
    ASSERT_EQ(runDifference(frontend.run(), whole.runs[k]), "") << "back to frame " << k;
  }
  // The same state one frame back, loaded again and again (a held rewind at the start of its
  // buffer, or run-ahead), then the run goes on.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(frontend.load(whole.states.at(first)));
    ASSERT_EQ(runDifference(frontend.run(), whole.runs[first + 1]), "") << "load " << i;
  }
  // A state saved right after a load, before the next frame, is the loaded one.
  ASSERT_TRUE(frontend.load(whole.states.at(first)));
  const std::vector<char> again = frontend.save();
  EXPECT_TRUE(again == whole.states.at(first));
  for (std::uint64_t k = first + 1; k < whole.runs.size(); ++k) {
    ASSERT_EQ(runDifference(frontend.run(), whole.runs[k]), "") << "frame " << k;
  }
}

TEST(LibretroCore, AStateOfAnotherVersionOrNoneIsRefusedInOneLineAndTheShowGoesOn) {
  LibretroFrontend frontend(corePath());
  const CoreRecording whole = recordCore(frontend, 131, {100, 120}, {});
  const std::vector<char> good = whole.states.at(100);
  ASSERT_GE(good.size(), frontend.serialize_size());
  struct Case {
    const char* name;
    std::vector<char> bytes;
    const char* says;
  };
  // The frontend's buffer: the state's length (8 bytes), then the state ("ZKVS", its format).
  std::vector<char> other_version = good;
  other_version[8 + 4] = 99;
  std::vector<char> damaged = good;
  damaged[8 + 40] ^= 0x10;
  std::vector<char> long_length = good;
  long_length[7] = 0x7F;
  const Case cases[] = {
      {"another version", other_version, "another version of zuklombvrant"},
      {"a damaged byte", damaged, "damaged"},
      {"a length past the buffer", long_length, "not a saved state"},
      {"zeros", std::vector<char>(good.size(), 0), "not a saved state"},
      {"too short a buffer", std::vector<char>(4, 1), "not a saved state"},
  };
  // The show on screen stays where it was: the next frame is the one after 120.
  frontend.load(whole.states.at(120));
  for (const Case& c : cases) {
    frontend.log.clear();
    EXPECT_FALSE(frontend.load(c.bytes)) << c.name;
    ASSERT_EQ(frontend.log.size(), 1u) << c.name;
    EXPECT_NE(frontend.log[0].find(c.says), std::string::npos) << c.name << ": " << frontend.log[0];
    EXPECT_EQ(std::count(frontend.log[0].begin(), frontend.log[0].end(), '\n'), 1) << c.name;
  }
  for (std::uint64_t k = 121; k <= 130; ++k) {
    ASSERT_EQ(runDifference(frontend.run(), whole.runs[k]), "") << "frame " << k;
  }
}

TEST(LibretroCore, CtrlCEndsTheShowAndTheCoreAsksTheFrontendToShutDown) {
  LibretroFrontend frontend(corePath());
  ASSERT_TRUE(frontend.load_game(nullptr));
  for (int k = 0; k < 100; ++k) frontend.run();
  frontend.key(true, RETROK_LCTRL, RETROKMOD_CTRL);
  frontend.key(true, RETROK_c, RETROKMOD_CTRL);
  LibretroFrontend::Run last;
  int frames = 0;
  while (!frontend.shutdown_asked && frames < 600) {
    last = frontend.run();
    ++frames;
  }
  ASSERT_TRUE(frontend.shutdown_asked) << "the show did not end";
  // The show reads the key at its next poll: within a few frames.
  EXPECT_LT(frames, 30);
  // Until the frontend closes it, the core shows the last frame and plays nothing more.
  for (int k = 0; k < 3; ++k) {
    const LibretroFrontend::Run after = frontend.run();
    EXPECT_EQ(after.presents, 1);
    EXPECT_EQ(pictureDifference(after.pixels, last.pixels), "");
    EXPECT_TRUE(after.left.empty());
  }
  EXPECT_TRUE(frontend.save().empty()) << "a state saved after the show's end";
}

TEST(LibretroCore, ResetStartsTheShowAgain) {
  LibretroFrontend frontend(corePath());
  const CoreRecording whole = recordCore(frontend, 50, {}, {});
  frontend.reset();
  for (std::uint64_t k = 0; k < 50; ++k) {
    ASSERT_EQ(runDifference(frontend.run(), whole.runs[k]), "") << "frame " << k;
  }
}

}  // namespace
}  // namespace zkv
