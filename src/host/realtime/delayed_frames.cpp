// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/realtime/delayed_frames.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "machine/timing.h"

namespace zkv {

// Frames sit in a ring at their number modulo its size: keep stores the newest, advance or showNow
// picks a number, and shown looks it up. keep comes first so that the number picked is already
// there.
DelayedFrames::DelayedFrames(std::uint64_t delay_frames)
    : delay_frames_(delay_frames), recent_(delay_frames + 2) {}

std::uint64_t DelayedFrames::delayFramesFor(double latency_s) {
  return static_cast<std::uint64_t>(std::lround(latency_s * show_frame_rate_hz));
}

void DelayedFrames::keep(std::uint64_t frame, const Screen& screen) {
  recent_[frame % recent_.size()] = screen;
}

void DelayedFrames::follow(std::uint64_t delay_frames, std::uint64_t frame) {
  if (delay_frames == delay_frames_) return;
  delay_frames_ = delay_frames;
  if (recent_.size() >= delay_frames + 2) return;
  // The slot depends on the ring's size, so frames are copied to new places: growing from 5 to 8
  // moves frame 7 from slot 2 to slot 7.
  std::vector<Screen> grown(delay_frames + 2);
  const std::uint64_t held = std::min<std::uint64_t>(recent_.size(), frame + 1);
  for (std::uint64_t k = frame + 1 - held; k <= frame; ++k) {
    grown[k % grown.size()] = recent_[k % recent_.size()];
  }
  recent_ = std::move(grown);
}

void DelayedFrames::holdFrom(std::uint64_t frame) {
  hold_from_ = frame;
}

void DelayedFrames::advance(std::uint64_t frame) {
  // Held at 100 with a delay of 3, frames 100 to 102 show 100; frame 103 gives 103 - 3 = 100
  // again, so the picture moves on without a jump.
  if (hold_from_ && frame < *hold_from_ + delay_frames_) {
    shown_frame_ = *hold_from_;
    black_on_show_ = false;
  } else if (frame >= delay_frames_ && (black_on_show_ || frame - delay_frames_ >= shown_frame_)) {
    shown_frame_ = frame - delay_frames_;
    black_on_show_ = false;
  }
}

void DelayedFrames::showNow(std::uint64_t frame) {
  shown_frame_ = frame;
  black_on_show_ = false;
}

const Screen& DelayedFrames::shown() const {
  return black_on_show_ ? black_ : recent_[shown_frame_ % recent_.size()];
}

}  // namespace zkv
