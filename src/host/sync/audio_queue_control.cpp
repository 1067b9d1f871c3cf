// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sync/audio_queue_control.h"

#include <algorithm>

namespace zkv {

namespace {
// The level's average follows over about a second: the device takes samples in blocks, so
// the level before each push jumps by up to a block.
constexpr double average_seconds = 1.0;
// Proportional and integral gains of the level's control, per second and per second squared:
// well damped, settling within some tens of seconds, never more than max_ratio.
constexpr double proportional_per_second = 0.5;
constexpr double integral_per_second_squared = 0.02;
}  // namespace

AudioQueueControl::AudioQueueControl(int target_samples, int push_samples, int rate_hz)
    : target_(target_samples), push_(push_samples), rate_(rate_hz), average_(target_samples) {}

void AudioQueueControl::restart() {
  average_ = target_;
}

AudioQueueControl::Step AudioQueueControl::update(int level_samples, double elapsed_seconds) {
  Step step;
  const double level = level_samples;
  if (!started_ || level < target_ / 8) {
    // Start-up, or the queue ran (nearly) dry: a stall, the show re-anchored. Fill up at once.
    started_ = true;
    step.silence_samples = static_cast<int>(target_ - level);
    restart();
  } else if (level > target_ + 6 * push_) {
    // The device stopped taking samples for a while: drop the backlog rather than lag behind.
    step.clear = true;
    step.silence_samples = static_cast<int>(target_);
    restart();
  } else {
    const double follow = std::min(1.0, std::max(0.0, elapsed_seconds) / average_seconds);
    average_ += (level - average_) * follow;
    const double error = target_ - average_;  // positive: too little queued, make more
    const double integral_limit = max_ratio * rate_ / integral_per_second_squared;
    integral_ = std::clamp(integral_ + error * std::max(0.0, elapsed_seconds), -integral_limit,
                           integral_limit);
  }
  const double error = target_ - average_;
  const double extra_per_second =
      proportional_per_second * error + integral_per_second_squared * integral_;
  step.ratio = std::clamp(extra_per_second / rate_, -max_ratio, max_ratio);
  return step;
}

}  // namespace zkv
