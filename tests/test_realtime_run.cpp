// SPDX-License-Identifier: GPL-2.0-or-later
// The whole realtime loop on a fake window, a fake sound device and a fake wall clock: frames
// presented on the clock to the nanosecond over a long run, a stall re-anchoring once, speeds,
// display pacing on the refresh measured, the warning where it cannot be taken, a pause that
// draws only when its line changes, and keys going down at the cycle after the frame reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "case_names.h"
#include "host/player/output_sink.h"
#include "host/realtime/realtime_runner.h"
#include "host/sync/sync_choice.h"
#include "temp_dir.h"

namespace zkv {
namespace {

using testing::PrintTo;

constexpr WallNanos second_ns = 1'000'000'000;
constexpr WallNanos start_ns = 5 * second_ns;  // the fake clock's reading at the start

class FakeClock final : public WallClock {
 public:
  WallNanos now() const override { return now_ns += per_look_ns; }
  void sleepUntil(WallNanos wall_ns) override { now_ns = std::max(now_ns, wall_ns); }
  mutable WallNanos now_ns = start_ns;
  WallNanos per_look_ns = 0;  // a machine so busy that each look at the clock takes this long
};

// The trace's key events as the outputs get them.
class KeySink final : public OutputSink {
 public:
  struct Key {
    Cycle cycle;
    std::int64_t arrived;
  };
  bool wantsTrace() const override { return true; }
  bool wantsSound() const override { return false; }
  void frame(std::uint64_t, const Screen&) override {}
  void samples(const std::vector<std::int16_t>&) override {}
  void traced(const TraceEvent& event) override {
    if (event.event != "key") return;
    for (const TraceField& field : event.fields) {
      if (field.name == "arrived")
        keys.push_back({event.cycle, std::get<std::int64_t>(field.value)});
    }
  }
  std::vector<Key> keys;
};

// A key event the fake window delivers once the clock reaches at_ns.
struct ScriptedKey {
  WallNanos at_ns;
  bool down;
  HostKeyEvent key;
};

// The Alt key, a key with Alt held, and the Alt going up, at at_ns.
std::vector<ScriptedKey> altPress(WallNanos at_ns, HostKey host_key, char character = 0) {
  HostKeyEvent alt{HostKey::alt};
  alt.alt = true;
  HostKeyEvent key{host_key, character};
  key.alt = true;
  return {{at_ns, true, alt}, {at_ns, true, key}, {at_ns, false, key}, {at_ns, false, alt}};
}

// What a realtime run is given.
struct RunAsked {
  ShowPlan show;
  RealtimeSettings realtime;
};

class FakeHost final : public RealtimeRunner {
 public:
  struct Present {
    WallNanos wall_ns;
    Cycle cycle;  // of the frame the loop had reached
  };
  struct Draw {
    WallNanos wall_ns;
    std::string overlay;
  };

  FakeHost(const RunAsked& options, OutputSink& outputs, FakeClock& clock,
           int refreshes_per_frame = 0, WallNanos refresh_ns = 0)
      : RealtimeRunner(options.show, options.realtime, outputs, latency_s, refreshes_per_frame,
                       &clock),
        clock_(clock),
        refresh_ns_(refresh_ns) {}

  std::vector<ScriptedKey> script;  // in time order
  WallNanos stall_at_ns = -1;       // the clock jumps ahead by stall_ns once it reaches this
  WallNanos stall_ns = 0;
  std::vector<Present> presents;
  std::vector<Draw> draws;
  std::vector<WallNanos> waits;  // waitForInput's deadlines
  std::vector<std::string> messages;
  std::uint64_t sound_calls = 0;
  std::vector<bool> sound_heard;  // for each call, whether any sample was not silence

  static constexpr double latency_s = 0.05;

 private:
  void drawPicture(const Screen&, const std::string& overlay) override {
    draws.push_back({clock_.now_ns, overlay});
  }
  void presentPicture() override { presents.push_back({clock_.now_ns, player().position()}); }
  void presentOnRefreshes(int refreshes) override {
    // The display waits for each refresh: the clock moves to the next ones.
    for (int i = 0; i < refreshes; ++i) {
      clock_.now_ns = (clock_.now_ns / refresh_ns_ + 1) * refresh_ns_;
    }
    presents.push_back({clock_.now_ns, player().position()});
  }
  void takeInput() override {
    if (stall_at_ns >= 0 && clock_.now_ns >= stall_at_ns) {
      clock_.now_ns += stall_ns;
      stall_at_ns = -1;
    }
    while (next_ < script.size() && script[next_].at_ns <= clock_.now_ns && !player().moving()) {
      const ScriptedKey& k = script[next_++];
      routeKeys(k.down ? keyRouter().keyDown(k.key) : keyRouter().keyUp(k.key));
    }
  }
  void waitForInput(WallNanos until_ns) override {
    // A host that waits for its input: it wakes at the deadline or at the next key.
    waits.push_back(until_ns);
    WallNanos wake_ns = until_ns;
    if (next_ < script.size()) wake_ns = std::min(wake_ns, script[next_].at_ns);
    clock_.sleepUntil(wake_ns);
  }
  void report(const std::string& message) override { messages.push_back(message); }
  double soundLatencySeconds() const override { return latency_s; }
  void playSound(const std::vector<std::int16_t>& samples, double) override {
    ++sound_calls;
    sound_heard.push_back(
        std::any_of(samples.begin(), samples.end(), [](auto s) { return s != 0; }));
  }

  FakeClock& clock_;
  WallNanos refresh_ns_;
  std::size_t next_ = 0;
};

RunAsked runOf(double seconds) {
  RunAsked options;
  options.show.stop_cycle = cycleAtSeconds(seconds);
  options.realtime.pacing_report = true;
  return options;
}

// The frame cycles a run presents while it plays at one speed from the present at `from`.
void expectOnTheClock(const std::vector<FakeHost::Present>& presents, std::size_t from,
                      std::size_t to, int speed_halves) {
  const FakeHost::Present& anchor = presents.at(from);
  for (std::size_t i = from; i < to; ++i) {
    const WallNanos due_ns =
        anchor.wall_ns + nanosForCycles(presents[i].cycle - anchor.cycle) * 2 / speed_halves;
    ASSERT_EQ(presents[i].wall_ns, due_ns) << "present " << i << ", cycle " << presents[i].cycle;
  }
}

TEST(RealtimeRun, ExactPacingPresentsEveryFrameOnTheClockWithoutDrift) {
  const RunAsked options = runOf(120);
  NoOutputs none;
  FakeClock clock;
  FakeHost host(options, none, clock);
  host.run();
  const std::uint64_t frames = (*options.show.stop_cycle + frame_cycles - 1) / frame_cycles;
  ASSERT_EQ(host.presents.size(), frames) << "every frame that starts before the end";
  for (std::size_t i = 0; i < host.presents.size(); ++i) {
    ASSERT_EQ(host.presents[i].cycle, i * frame_cycles) << "present " << i;
  }
  expectOnTheClock(host.presents, 0, host.presents.size(), 2);
  // Two minutes on: the last frame is due to the nanosecond, as from the first.
  EXPECT_EQ(host.presents.back().wall_ns - start_ns, nanosForCycles((frames - 1) * frame_cycles));
  EXPECT_EQ(host.pacingReport(),
            "pacing: 0 re-anchors after the start; the last frame came 0.000 ms after its time "
            "(at most 0.000 ms)");
  // The sound: once per frame shown, every sample of the run at 1x.
  EXPECT_EQ(host.sound_calls, frames);
  EXPECT_TRUE(host.messages.empty());
}

TEST(RealtimeRun, AStallReanchorsOnceAndPacingGoesOnFromThere) {
  const RunAsked options = runOf(20);
  NoOutputs none;
  FakeClock clock;
  FakeHost host(options, none, clock);
  host.stall_at_ns = start_ns + 5 * second_ns;
  host.stall_ns = second_ns / 2;  // a suspended machine
  host.run();
  // The frame the stall fell in goes on late; the next one anchors the clock afresh.
  const auto late = std::adjacent_find(
      host.presents.begin(), host.presents.end(),
      [](const auto& a, const auto& b) { return b.wall_ns - a.wall_ns > second_ns / 4; });
  ASSERT_NE(late, host.presents.end());
  const auto anchor = static_cast<std::size_t>(late - host.presents.begin()) + 2;
  expectOnTheClock(host.presents, 0, anchor - 1, 2);
  expectOnTheClock(host.presents, anchor, host.presents.size(), 2);
  EXPECT_EQ(host.presents[anchor].wall_ns, host.presents[anchor - 1].wall_ns);
  EXPECT_EQ(host.pacingReport().rfind("pacing: 1 re-anchors after the start;", 0), 0u)
      << host.pacingReport();
}

TEST(RealtimeRun, FasterShowsEverySecondFrameInHalfTheTimeAndSilent) {
  const RunAsked options = runOf(12);
  NoOutputs none;
  FakeClock clock;
  FakeHost host(options, none, clock);
  host.script = altPress(start_ns + 4 * second_ns, HostKey::character, ']');
  host.run();
  // The first present after the key is at 2x, on a fresh anchor: every second frame from there,
  // each in half its time.
  const auto skip = std::adjacent_find(
      host.presents.begin(), host.presents.end(),
      [](const auto& a, const auto& b) { return b.cycle - a.cycle > frame_cycles; });
  ASSERT_NE(skip, host.presents.end());
  const auto anchor = static_cast<std::size_t>(skip - host.presents.begin()) + 1;
  expectOnTheClock(host.presents, 0, anchor, 2);
  expectOnTheClock(host.presents, anchor, host.presents.size(), 4);
  for (std::size_t i = anchor + 1; i < host.presents.size(); ++i) {
    ASSERT_EQ(host.presents[i].cycle - host.presents[i - 1].cycle, 2 * frame_cycles);
  }
  ASSERT_EQ(host.sound_heard.size(), host.presents.size());
  EXPECT_TRUE(std::find(host.sound_heard.begin(), host.sound_heard.begin() + anchor, true) !=
              host.sound_heard.begin() + anchor)
      << "the tune is heard at 1x";
  EXPECT_TRUE(std::find(host.sound_heard.begin() + anchor, host.sound_heard.end(), true) ==
              host.sound_heard.end())
      << "and not at 2x";
  ASSERT_EQ(host.draws.size(), host.presents.size());
  EXPECT_EQ(host.draws[anchor].overlay.rfind("2x \xC2\xB7 ", 0), 0u) << host.draws[anchor].overlay;
}

TEST(RealtimeRun, AShowKeyGoesDownAtTheCycleAfterTheFrameReached) {
  const RunAsked options = runOf(10);
  KeySink keys;
  FakeClock clock;
  FakeHost host(options, keys, clock);
  for (const WallNanos at_ns : {2 * second_ns, 2 * second_ns + 1, 6 * second_ns + second_ns / 3}) {
    host.script.push_back({start_ns + at_ns, true, HostKeyEvent{HostKey::character, 'a'}});
  }
  host.run();
  ASSERT_EQ(keys.keys.size(), 3u);
  // Each key goes down just after the frame that was reached when the window had it: the first
  // frame due at or after its time on the clock.
  const auto frameDueAtOrAfter = [](WallNanos at_ns) {
    Cycle cycle = 0;
    while (nanosForCycles(cycle) < at_ns) cycle += frame_cycles;
    return cycle;
  };
  EXPECT_EQ(keys.keys[0].arrived, static_cast<std::int64_t>(frameDueAtOrAfter(2 * second_ns) + 1));
  EXPECT_EQ(keys.keys[1].arrived, keys.keys[0].arrived) << "two keys in one frame go down together";
  EXPECT_EQ(keys.keys[2].arrived,
            static_cast<std::int64_t>(frameDueAtOrAfter(6 * second_ns + second_ns / 3) + 1));
}

TEST(RealtimeRun, ALongSeekTakesTheInputAndShowsHowFarItHasGot) {
  // A minute on (Shift+Alt+Right), on a machine where the seek takes long on the wall clock;
  // meanwhile Ctrl+C ends the run, or Alt+Home replaces the seek with one to the start.
  struct Case {
    const char* name;
    HostKeyEvent during;
  };
  HostKeyEvent ctrl_c{HostKey::character, 'c'};
  ctrl_c.ctrl = true;
  HostKeyEvent home{HostKey::home};
  home.alt = true;
  for (const Case& c : {Case{"Ctrl+C", ctrl_c}, Case{"Alt+Home", home}}) {
    const RunAsked options = runOf(90);
    NoOutputs none;
    FakeClock clock;
    FakeHost host(options, none, clock);
    HostKeyEvent right{HostKey::right};
    right.alt = true;
    right.shift = true;
    // Taken at the seek's second look at the input, after it has shown its progress once.
    host.script = {{start_ns + second_ns, true, right},
                   {start_ns + second_ns + 150'000'000, true, c.during}};
    clock.per_look_ns = 2'000'000;
    host.run();
    const auto seeking = std::find_if(host.draws.begin(), host.draws.end(), [](const auto& draw) {
      return draw.overlay.rfind("seeking \xC2\xB7 ", 0) == 0 &&
             draw.overlay.find(" of 1:") != std::string::npos;
    });
    EXPECT_NE(seeking, host.draws.end()) << c.name << ": the seek shows its progress";
    // Before the seek the run had reached about 1 s; what follows it is the end, or frame 0.
    const auto back =
        std::adjacent_find(host.presents.begin(), host.presents.end(),
                           [](const auto& a, const auto& b) { return b.cycle < a.cycle; });
    const auto before = back == host.presents.end() ? host.presents.back() : *back;
    EXPECT_LT(before.cycle, cycleAtSeconds(2)) << c.name << ": the first seek never lands";
    if (c.during.key == HostKey::home) {
      ASSERT_NE(back, host.presents.end()) << c.name << ": the run plays on from the start";
      EXPECT_EQ((back + 1)->cycle, 0u) << c.name;
    } else {
      EXPECT_EQ(back, host.presents.end()) << c.name << ": the run ended there";
    }
  }
}

TEST(RealtimeRun, AnF12DuringALongSeekSavesTheFrameItLandsOn) {
  // A minute on from about 1 s, slow on the wall clock; the F12 taken in its stretch waits for
  // the landing, since the frame on show then is still the one the seek left, and so does a
  // Ctrl+C typed after it.
  const testing::TempDir folder;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const RunAsked options = runOf(90);
  NoOutputs none;
  FakeClock clock;
  FakeHost host(options, none, clock);
  // Shift+Alt+Right; a Ctrl+C right after the F12 ends the run once the F12 is done, not before.
  const HostKeyEvent right{HostKey::right, 0, true, false, true};
  const HostKeyEvent ctrl_c{HostKey::character, 'c', false, true};
  host.script = {{start_ns + second_ns, true, right},
                 {start_ns + second_ns + 150'000'000, true, HostKeyEvent{HostKey::f12}},
                 {start_ns + second_ns + 150'000'000, true, ctrl_c}};
  clock.per_look_ns = 2'000'000;
  host.run();
  std::filesystem::current_path(before);
  ASSERT_FALSE(host.presents.empty());
  EXPECT_LT(host.presents.back().cycle, cycleAtSeconds(70)) << "the Ctrl+C ended the run";
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& said = host.messages[0];
  const std::size_t at = said.rfind("zuklombvrant-");
  ASSERT_NE(at, std::string::npos) << said;
  const std::uint64_t frame = std::stoull(said.substr(at + 13, 6));
  const std::uint64_t landing = (cycleAtSeconds(61) + frame_cycles - 1) / frame_cycles;
  EXPECT_GE(frame, landing - 60) << said;  // the landing, or a little after it
  EXPECT_LE(frame, landing + 60) << said;
}

TEST(RealtimeRun, APauseDrawsOnlyWhenItsLineChangesAndShowsASpeedAtOnce) {
  const RunAsked options = runOf(30);
  NoOutputs none;
  FakeClock clock;
  FakeHost host(options, none, clock);
  const WallNanos pause_ns = start_ns + 3 * second_ns;
  for (const auto& [at_ns, key, c] :
       {std::tuple{pause_ns, HostKey::character, 'p'},
        std::tuple{pause_ns + 3 * second_ns + second_ns / 2, HostKey::character, ']'},
        std::tuple{pause_ns + 8 * second_ns, HostKey::character, 'p'}}) {
    for (const ScriptedKey& k : altPress(at_ns, key, c)) host.script.push_back(k);
  }
  host.run();
  std::vector<FakeHost::Draw> paused;
  for (const FakeHost::Draw& draw : host.draws) {
    if (draw.wall_ns >= pause_ns && draw.wall_ns < pause_ns + 8 * second_ns) paused.push_back(draw);
  }
  ASSERT_EQ(paused.size(), 4u);
  // The key is taken at the first frame due at or after it.
  const WallNanos paused_ns = paused[0].wall_ns;
  EXPECT_LT(paused_ns - pause_ns, nanosForCycles(frame_cycles));
  EXPECT_EQ(paused[0].overlay.rfind("paused \xC2\xB7 crowd \xC2\xB7 0:0", 0), 0u)
      << paused[0].overlay;
  EXPECT_EQ(paused[1].wall_ns, paused_ns + osd_show_ns);
  EXPECT_EQ(paused[1].overlay, "");
  // While paused, a key is taken as it comes.
  const WallNanos faster_ns = pause_ns + 3 * second_ns + second_ns / 2;
  EXPECT_EQ(paused[2].wall_ns, faster_ns);
  EXPECT_EQ(paused[2].overlay.rfind("paused \xC2\xB7 2x \xC2\xB7 crowd \xC2\xB7 0:0", 0), 0u)
      << paused[2].overlay;
  EXPECT_EQ(paused[3].wall_ns, faster_ns + osd_show_ns);
  EXPECT_EQ(paused[3].overlay, "");
  // It slept until the line went, then a second at a time, woken early by the keys.
  const std::vector<WallNanos> expected = {paused_ns + osd_show_ns,   paused_ns + 3 * second_ns,
                                           paused_ns + 4 * second_ns, faster_ns + osd_show_ns,
                                           faster_ns + 3 * second_ns, faster_ns + 4 * second_ns,
                                           faster_ns + 5 * second_ns};
  EXPECT_EQ(host.waits, expected);
}

// The display measured at a refresh: the plan the window takes from it, and the run on it.
struct RefreshCase {
  const char* name;
  SyncMode mode;
  double measured_hz;
  bool display;
  int refreshes_per_frame;
  const char* warning;  // the start of the warning line, or empty
};

class RealtimeRefresh : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RealtimeRefresh, PacesByTheDisplayWhereItCanAndWarnsWhereItCannot) {
  const RefreshCase& c = GetParam();
  const SyncPlan plan = chooseSync(c.mode, c.measured_hz);
  EXPECT_EQ(plan.display, c.display);
  EXPECT_EQ(plan.warning.rfind(c.warning, 0), 0u) << plan.warning;
  EXPECT_EQ(plan.warning.empty(), std::string(c.warning).empty()) << plan.warning;
  if (plan.display) {
    EXPECT_EQ(plan.refreshes_per_frame, c.refreshes_per_frame);
  }

  const RunAsked options = runOf(20);
  NoOutputs none;
  FakeClock clock;
  const auto refresh_ns = c.measured_hz > 0 ? static_cast<WallNanos>(1e9 / c.measured_hz) : 0;
  clock.now_ns = refresh_ns > 0 ? start_ns / refresh_ns * refresh_ns : start_ns;
  FakeHost host(options, none, clock, plan.display ? plan.refreshes_per_frame : 0, refresh_ns);
  host.run();
  const std::uint64_t frames = (*options.show.stop_cycle + frame_cycles - 1) / frame_cycles;
  ASSERT_EQ(host.presents.size(), frames);
  if (plan.display) {
    // Each frame on its refreshes, exactly: the display's clock is the show's.
    for (std::size_t i = 1; i < host.presents.size(); ++i) {
      ASSERT_EQ(host.presents[i].wall_ns - host.presents[i - 1].wall_ns,
                plan.refreshes_per_frame * refresh_ns)
          << "present " << i;
    }
  } else {
    expectOnTheClock(host.presents, 0, host.presents.size(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sync, RealtimeRefresh,
    ::testing::Values(
        RefreshCase{"display at 59.92 Hz", SyncMode::display, 59.92, true, 1, ""},
        RefreshCase{"display at twice 59.92 Hz", SyncMode::display, 119.85, true, 2, ""},
        RefreshCase{"auto at 59.92 Hz", SyncMode::automatic, 59.92, true, 1, ""},
        RefreshCase{"auto at 63 Hz: the wall clock, silently", SyncMode::automatic, 63.0, false, 1,
                    ""},
        RefreshCase{"display at 63 Hz: the wall clock, with a warning", SyncMode::display, 63.0,
                    false, 1, "warning: the display refreshes at 63.00 Hz"},
        RefreshCase{"display with no vsync: the wall clock, with a warning", SyncMode::display, 0,
                    false, 1, "warning: no vsync could be measured"}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p != 0 && *p != ':'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

}  // namespace
}  // namespace zkv
