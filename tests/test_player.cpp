// SPDX-License-Identifier: GPL-2.0-or-later
// The player shared by the hosts: the host keys and how the Alt of a host key is kept from the
// show, the pacer's speeds, whole-number scaling, the on-screen text, and seeking in process.
#include <gtest/gtest.h>

#include <map>

#include "host/cli/command_line.h"
#include "host/input/key_mapping.h"
#include "host/picture/integer_fit.h"
#include "host/picture/on_screen_display.h"
#include "host/player/show_runner.h"
#include "host/sync/frame_pacer.h"

namespace zkv {
namespace {

KeyDown altKey(HostKey key, char character = 0, bool shift = false) {
  KeyDown down{key, character};
  down.alt = true;
  down.shift = shift;
  return down;
}

TEST(ShowPlayer, HostKeysGiveCommandsAndNeverReachTheShow) {
  using C = PlayerCommand;
  const std::pair<KeyDown, C> cases[] = {
      {altKey(HostKey::pause), C::pause},
      {altKey(HostKey::character, 'p'), C::pause},
      {altKey(HostKey::character, '.'), C::step_frame},
      {altKey(HostKey::character, ','), C::step_back},
      {altKey(HostKey::left), C::back_short},
      {altKey(HostKey::right), C::forward_short},
      {altKey(HostKey::left, 0, true), C::back_long},
      {altKey(HostKey::right, 0, true), C::forward_long},
      {altKey(HostKey::page_up), C::previous_scene},
      {altKey(HostKey::page_down), C::next_scene},
      {altKey(HostKey::home), C::restart},
      {altKey(HostKey::character, 'f'), C::fast_forward_on},
      {altKey(HostKey::character, '['), C::slower},
      {altKey(HostKey::character, ']'), C::faster},
      {altKey(HostKey::character, 'm'), C::mute},
      {altKey(HostKey::up), C::volume_up},
      {altKey(HostKey::down), C::volume_down},
  };
  for (const auto& [key, command] : cases) {
    KeyRouter router;
    EXPECT_TRUE(router.keyDown(altKey(HostKey::alt)).show_keys.empty());
    const KeyRouter::Routed routed = router.keyDown(key);
    EXPECT_EQ(routed.action, WindowAction::player);
    EXPECT_EQ(routed.command, command);
    EXPECT_TRUE(routed.show_keys.empty());
    // The Alt of a host key never goes down in the show, not even when it goes up.
    EXPECT_TRUE(router.keyUp(altKey(HostKey::alt)).show_keys.empty());
  }
}

TEST(ShowPlayer, AnAltThatIsNoHostKeyReachesTheShowLate) {
  {
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    const KeyRouter::Routed routed = router.keyDown(altKey(HostKey::character, 'c'));
    ASSERT_EQ(routed.show_keys.size(), 2u);
    EXPECT_EQ(traceName(routed.show_keys[0]), "alt");
    EXPECT_EQ(traceName(routed.show_keys[1]), "ext:46");
  }
  {
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    const KeyRouter::Routed up = router.keyUp(KeyDown{HostKey::alt});
    ASSERT_EQ(up.show_keys.size(), 1u);
    EXPECT_EQ(traceName(up.show_keys[0]), "alt");
  }
  {
    // A Shift after the Alt waits with it: for Alt+Shift+Right nothing reaches the show, for
    // Alt+Shift+C both modifiers go down before the key, and a Shift going up sends them too.
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    EXPECT_TRUE(router.keyDown(KeyDown{HostKey::shift, 0, true, false, true}).show_keys.empty());
    EXPECT_TRUE(router.keyDown(KeyDown{HostKey::right, 0, true, false, true}).show_keys.empty());
    EXPECT_TRUE(router.keyUp(KeyDown{HostKey::shift}).show_keys.empty());
    EXPECT_TRUE(router.keyUp(KeyDown{HostKey::alt}).show_keys.empty());
    router.keyDown(altKey(HostKey::alt));
    router.keyDown(KeyDown{HostKey::shift, 0, true, false, true});
    const KeyRouter::Routed routed =
        router.keyDown(KeyDown{HostKey::character, 'c', true, false, true});
    ASSERT_EQ(routed.show_keys.size(), 3u);
    EXPECT_EQ(traceName(routed.show_keys[0]), "alt");
    EXPECT_EQ(traceName(routed.show_keys[1]), "shift");
    router.keyDown(altKey(HostKey::alt));
    router.keyDown(KeyDown{HostKey::shift, 0, true, false, true});
    const KeyRouter::Routed up = router.keyUp(KeyDown{HostKey::shift});
    ASSERT_EQ(up.show_keys.size(), 2u);
    EXPECT_EQ(traceName(up.show_keys[1]), "shift");
  }
  {
    // Shift before Alt waits as well: Shift+Alt+Right sends the show nothing, not even when
    // the keys go up; Shift alone reaches the show with the key it goes with, or going up.
    KeyRouter router;
    EXPECT_TRUE(router.keyDown(KeyDown{HostKey::shift, 0, true}).show_keys.empty());
    EXPECT_TRUE(router.keyDown(KeyDown{HostKey::alt, 0, true, false, true}).show_keys.empty());
    const KeyRouter::Routed seek = router.keyDown(KeyDown{HostKey::right, 0, true, false, true});
    EXPECT_EQ(seek.command, PlayerCommand::forward_long);
    EXPECT_TRUE(seek.show_keys.empty());
    EXPECT_TRUE(router.keyUp(KeyDown{HostKey::alt}).show_keys.empty());
    EXPECT_TRUE(router.keyUp(KeyDown{HostKey::shift}).show_keys.empty());
    router.keyDown(KeyDown{HostKey::shift, 0, true});
    const KeyRouter::Routed capital = router.keyDown(KeyDown{HostKey::character, 'a', true});
    ASSERT_EQ(capital.show_keys.size(), 2u);
    EXPECT_EQ(traceName(capital.show_keys[0]), "shift");
    EXPECT_EQ(traceName(capital.show_keys[1]), "A");
    router.keyDown(KeyDown{HostKey::shift, 0, true});
    router.keyDown(KeyDown{HostKey::alt, 0, true, false, true});
    const KeyRouter::Routed up = router.keyUp(KeyDown{HostKey::alt});
    ASSERT_EQ(up.show_keys.size(), 2u);
    EXPECT_EQ(traceName(up.show_keys[0]), "shift");
    EXPECT_EQ(traceName(up.show_keys[1]), "alt");
  }
  {
    // The show's own keys are untouched; fast forward ends when its key goes up.
    KeyRouter router;
    EXPECT_EQ(traceName(router.keyDown(KeyDown{HostKey::character, 'f'}).show_keys.at(0)), "f");
    router.keyDown(altKey(HostKey::character, 'f'));
    const KeyRouter::Routed up = router.keyUp(KeyDown{HostKey::character, 'f'});
    EXPECT_EQ(up.command, PlayerCommand::fast_forward_off);
  }
}

TEST(ShowPlayer, ThePacerRunsEmulatedTimeAtTheSpeedAsked) {
  // Emulated second 1 is due after 2 s at 1/2x, 1 s at 1x, 0.5 s at 2x, 0.25 s at 4x.
  const std::map<int, WallNanos> due_ns = {
      {1, 2'000'000'000}, {2, 1'000'000'000}, {4, 500'000'000}, {8, 250'000'000}};
  for (const auto& [halves, wall_ns] : due_ns) {
    FramePacer pacer;
    pacer.due(0, 0, halves);
    EXPECT_EQ(pacer.due(timer_hz, 0, halves).wall_ns, wall_ns) << halves;
  }
}

TEST(ShowPlayer, IntegerScalingUsesWholeMultiplesOnly) {
  struct Case {
    int width, height;
    PixelRect picture;
  };
  const Case cases[] = {
      {960, 720, {160, 160, 640, 400}},     // 2x2: 3x4 is 800 high
      {1280, 960, {160, 80, 960, 800}},     // 3x4
      {1600, 1200, {0, 0, 1600, 1200}},     // 5x6, the 5:6 pixel exactly
      {1920, 1080, {320, 40, 1280, 1000}},  // 4x5
      {300, 200, fitPicture(300, 200)},     // too small for 1x: the crisp scaler's fit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitPictureFor(ScaleMode::integer, c.width, c.height), c.picture) << c.width;
    EXPECT_EQ(fitPictureFor(ScaleMode::sharp, c.width, c.height), fitPicture(c.width, c.height));
  }
}

TEST(ShowPlayer, TheOnScreenTextIsTheFontInWholePixels) {
  constexpr int width = 640;
  constexpr int height = 400;  // one font pixel is 1x1 up to 539 high, 2x2 from 540
  std::vector<std::uint32_t> pixels(width * height, 0x12345678);
  const PixelRect band = drawOsdText("I\xC2\xB7I", pixels.data(), width, width, height, {});
  EXPECT_EQ(osdPixelSize(height), 1);
  EXPECT_EQ(band, (PixelRect{4, 4, 3 * 8 + 4, 8 + 4}));
  // Every pixel of the band is black or white, and white where the font has a set bit.
  int white = 0;
  for (int y = 0; y < band.height; ++y) {
    for (int x = 0; x < band.width; ++x) {
      const std::uint32_t p = pixels[(band.y + y) * width + band.x + x] & 0xFFFFFF;
      ASSERT_TRUE(p == 0 || p == 0xFFFFFF);
      white += p == 0xFFFFFF;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_EQ(pixels[0], 0x12345678u);  // nothing outside the band
  EXPECT_EQ(osdPixelSize(720), 2);
  EXPECT_EQ(osdPixelSize(1200), 3);
  OnScreenDisplay osd;
  osd.show("paused", 0);
  EXPECT_EQ(osd.text(osd_show_ns - 1), "paused");
  EXPECT_EQ(osd.text(osd_show_ns), "");
}

// A runner that records the frames it is handed and seeks as scripted.
class ScriptedRunner final : public ShowRunner {
 public:
  ScriptedRunner(const Options& options, OutputSink& outputs, std::map<std::uint64_t, Cycle> seeks)
      : ShowRunner(showPlanOf(options), outputs, false, true), seeks_(std::move(seeks)) {}
  std::vector<std::pair<std::uint64_t, Screen>> frames;

 protected:
  void onFrame(std::uint64_t frame, Cycle, const Screen& screen) override {
    frames.emplace_back(frame, screen);
    if (const auto it = seeks_.find(frame); it != seeks_.end()) {
      seekTo(it->second);
      seeks_.erase(it);
    }
  }

 private:
  std::map<std::uint64_t, Cycle> seeks_;
};

TEST(ShowPlayer, ASeekLandsOnTheFrameAFullRunShowsThere) {
  Options options;
  options.stop_cycle = cycleAtSeconds(40);
  options.keys.push_back({cycleAtSeconds(3.5), *keyNamed("space")});
  NoOutputs none;
  ScriptedRunner full(options, none, {});
  full.run();
  // Forward from frame 100 to frame 1500, back to frame 200, forward to 1900.
  ScriptedRunner seeking(options, none,
                         {{100, 1500 * frame_cycles}, {1600, 200 * frame_cycles - 5}});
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

TEST(ShowPlayer, StartBeginsTheRunThere) {
  Options options;
  options.stop_cycle = cycleAtSeconds(12);
  options.start_cycle = cycleAtSeconds(7.3);
  NoOutputs none;
  ScriptedRunner runner(options, none, {});
  runner.run();
  ASSERT_FALSE(runner.frames.empty());
  EXPECT_EQ(runner.frames.front().first, (*options.start_cycle + frame_cycles - 1) / frame_cycles);
}

}  // namespace
}  // namespace zkv
