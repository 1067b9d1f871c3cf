// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime host's timing, without a window or a sound device: the wall-clock pacing, the
// choice of sync, and the control of the sound queue against a drifting device clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "host/sync/audio_queue_control.h"
#include "host/sync/frame_pacer.h"
#include "host/sync/sync_choice.h"

namespace zkv {
namespace {

constexpr WallNanos ms = 1'000'000;
constexpr WallNanos start_ns = 5'000 * ms;

TEST(FramePacer, FollowsTheWallClockWithoutDriftOverTenMinutes) {
  FramePacer pacer;
  EXPECT_TRUE(pacer.due(0, start_ns).reanchored);
  WallNanos last = start_ns;
  Cycle cycle = 0;
  // Every frame of ten minutes, each arriving on time: targets step by one frame, exactly.
  const Cycle frames = 600 * timer_hz / frame_cycles;
  for (Cycle frame = 1; frame <= frames; ++frame) {
    cycle = frame * frame_cycles;
    const FramePacer::Due due = pacer.due(cycle, last);
    ASSERT_FALSE(due.reanchored);
    last = due.wall_ns;
  }
  const double exact_ns = static_cast<double>(cycle) * 1e9 / static_cast<double>(timer_hz);
  EXPECT_NEAR(static_cast<double>(last - start_ns), exact_ns, 1.0);
  EXPECT_EQ(nanosForCycles(600 * timer_hz), 600'000 * ms);
}

TEST(FramePacer, CatchesUpAfterAShortDelayButReanchorsAfterAStall) {
  FramePacer pacer;
  pacer.due(0, start_ns);
  const WallNanos frame_ns = nanosForCycles(frame_cycles);
  // 60 ms late: still due at its own time (no sleep), the clock keeps its anchor.
  const FramePacer::Due late = pacer.due(frame_cycles, start_ns + frame_ns + 60 * ms);
  EXPECT_FALSE(late.reanchored);
  EXPECT_EQ(late.wall_ns, start_ns + frame_ns);
  // 150 ms late: the clock starts again from now instead of racing through the backlog.
  const WallNanos stalled_ns = start_ns + 2 * frame_ns + 150 * ms;
  const FramePacer::Due stall = pacer.due(2 * frame_cycles, stalled_ns);
  EXPECT_TRUE(stall.reanchored);
  EXPECT_EQ(stall.wall_ns, stalled_ns);
  EXPECT_EQ(pacer.due(3 * frame_cycles, stalled_ns).wall_ns, stalled_ns + frame_ns);
}

TEST(SyncChoice, MeasuresVsyncOnlyWhereDisplaySyncCanBeTaken) {
  struct Case {
    SyncMode mode;
    int reported_hz;
    bool measure;
  };
  const Case cases[] = {
      {SyncMode::display, 0, true},     {SyncMode::display, 75, true},
      {SyncMode::automatic, 60, true},  {SyncMode::automatic, 59, true},
      {SyncMode::automatic, 120, true}, {SyncMode::automatic, 0, false},
      {SyncMode::automatic, 75, false}, {SyncMode::automatic, 144, false},
      {SyncMode::exact, 60, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldMeasureVsync(c.mode, c.reported_hz), c.measure)
        << static_cast<int>(c.mode) << " " << c.reported_hz;
  }
}

TEST(SyncChoice, TakesDisplaySyncWithinHalfAPercentOfAWholeMultiple) {
  struct Case {
    SyncMode mode;
    double measured_hz;
    bool display;
    int refreshes;
    bool warns;
  };
  const Case cases[] = {
      {SyncMode::automatic, 60.00, true, 1, false},  {SyncMode::automatic, 59.94, true, 1, false},
      {SyncMode::display, 119.88, true, 2, false},   {SyncMode::display, 239.70, true, 4, false},
      {SyncMode::automatic, 63.00, false, 1, false},  // simulated vsync under Xvfb
      {SyncMode::display, 63.00, false, 1, true},    {SyncMode::display, 0.0, false, 1, true},
      {SyncMode::display, 144.0, false, 1, true},    {SyncMode::automatic, 0.0, false, 1, false},
      {SyncMode::exact, 60.00, false, 1, false},
  };
  for (const Case& c : cases) {
    const SyncPlan plan = chooseSync(c.mode, c.measured_hz);
    EXPECT_EQ(plan.display, c.display) << c.measured_hz;
    EXPECT_EQ(plan.refreshes_per_frame, c.refreshes) << c.measured_hz;
    EXPECT_EQ(!plan.warning.empty(), c.warns) << c.measured_hz;
    EXPECT_EQ(plan.warning.find('\n'), std::string::npos);
  }
}

// A sound device whose clock runs (1 + drift) times the wall clock's and takes its samples in
// blocks, fed once per frame of the show with a little wake-up jitter.
struct QueueSimulation {
  static constexpr int rate_hz = 48000;
  static constexpr int block_samples = 512;
  static constexpr int target_samples = 752;

  double drift;
  double queue = 0;
  int underruns = 0;
  int refills = 0;
  int clears = 0;
  double largest_ratio = 0;
  double level_sum = 0;
  int level_count = 0;

  void run(double seconds, double stall_at_seconds = -1) {
    const double frame_s = 1.0 / show_frame_rate_hz;
    const double block_s = block_samples / (rate_hz * (1 + drift));
    const double samples_per_frame = rate_hz / show_frame_rate_hz;
    AudioQueueControl control(target_samples, static_cast<int>(samples_per_frame), rate_hz);
    std::uint32_t noise = 12345;
    double next_block_s = 0;
    double last_push_s = 0;
    double owed = 0;
    double stall_s = 0;
    const auto frames = static_cast<long>(seconds / frame_s);
    for (long k = 0; k < frames; ++k) {
      noise = noise * 1664525u + 1013904223u;
      if (stall_at_seconds >= 0 && stall_s == 0 && k * frame_s >= stall_at_seconds) stall_s = 0.3;
      const double now_s = k * frame_s + stall_s + (noise >> 8) / 16777216.0 * 0.002;
      while (next_block_s <= now_s) {
        if (k > 0 && queue < block_samples) ++underruns;
        queue = std::max(0.0, queue - block_samples);
        next_block_s += block_s;
      }
      if (now_s > seconds - 60) {
        level_sum += queue;
        ++level_count;
      }
      const AudioQueueControl::Step step =
          control.update(static_cast<int>(queue), now_s - last_push_s);
      last_push_s = now_s;
      if (k > 0 && step.silence_samples > 0) ++refills;
      if (step.clear) {
        ++clears;
        queue = 0;
      }
      queue += step.silence_samples;
      largest_ratio = std::max(largest_ratio, std::fabs(step.ratio));
      owed += samples_per_frame * (1 + step.ratio);
      queue += std::floor(owed);
      owed -= std::floor(owed);
    }
  }
  double lastMinuteLevel() const { return level_sum / level_count; }
};

TEST(AudioQueueControl, AnHourAgainstADriftingDeviceHasNoUnderrunAndNoGrowingLag) {
  for (const double drift : {-0.003, -0.0005, 0.0, 0.0013, 0.003}) {
    QueueSimulation sim{drift};
    sim.run(3600);
    EXPECT_EQ(sim.underruns, 0) << drift;
    EXPECT_EQ(sim.refills, 0) << drift;
    EXPECT_EQ(sim.clears, 0) << drift;
    EXPECT_LE(sim.largest_ratio, AudioQueueControl::max_ratio) << drift;
    // Before each push the queue holds its target: no lag builds up.
    EXPECT_NEAR(sim.lastMinuteLevel(), QueueSimulation::target_samples, 100) << drift;
  }
}

TEST(AudioQueueControl, RefillsOnceAfterAStallAndSettlesAgain) {
  QueueSimulation sim{0.001};
  sim.run(600, 100);
  EXPECT_EQ(sim.refills, 1);
  EXPECT_EQ(sim.clears, 0);
  EXPECT_NEAR(sim.lastMinuteLevel(), QueueSimulation::target_samples, 100);
}

}  // namespace
}  // namespace zkv
