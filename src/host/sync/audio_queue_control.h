// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps the sound device's queue at a steady level although the device's clock drifts from the
// wall clock that paces the show: the sound is resampled by a fraction of a percent (never by
// changing emulated time), the queue is refilled with silence after a stall, and dropped if
// it ever grows far beyond its level (the device stalled). Pure, so a simulated hour is tested.
#pragma once

namespace zkv {

class AudioQueueControl {
 public:
  // The largest resampling it asks for: half a percent either way.
  static constexpr double max_ratio = 0.005;

  // target_samples: the level aimed at just before each push, at rate_hz (the device's rate);
  // push_samples: about how many samples a push adds (one frame's worth).
  AudioQueueControl(int target_samples, int push_samples, int rate_hz);

  // What the sound output does before and with its next push.
  struct Step {
    bool clear = false;       // drop the queue first
    int silence_samples = 0;  // then queue this much silence
    double ratio = 0;         // and resample what is pushed to (1 + ratio) times its length
  };
  // What to do with the next push, given the queue's level just before it and the wall time
  // since the last call. Called by the sound output once per frame; a few operations.
  Step update(int level_samples, double elapsed_seconds);

 private:
  // Restarts the averages at the target (after silence was added or the queue dropped).
  void restart();

  double target_;
  double push_;
  double rate_;
  double average_;
  double integral_ = 0;  // sample-seconds of error, the slow part that cancels the drift
  bool started_ = false;
};

}  // namespace zkv
