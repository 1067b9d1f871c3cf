// SPDX-License-Identifier: GPL-2.0-or-later
// The frames a realtime host keeps so that the picture trails the sound by the sound device's
// latency: the frame on show is the one as old as that latency, black before there is one, and
// a frame a seek or a pause left on show holds until the sound has caught up with it. Pure: no
// wall clock and no device, so that it is tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/screen.h"

namespace zkv {

class DelayedFrames {
 public:
  // Keeps enough frames for a delay of delay_frames. Called once by the realtime loop.
  explicit DelayedFrames(std::uint64_t delay_frames);

  // The delay in whole frames for a sound latency in seconds (rounded to the nearest frame).
  // Called at the start and at every frame, to follow the device.
  static std::uint64_t delayFramesFor(double latency_s);

  // Keeps the frame that has just started. Called by the realtime loop at every frame start,
  // first; copies one screen.
  void keep(std::uint64_t frame, const Screen& screen);
  // Follows a new delay (the sound device reopened with another latency); the frames kept grow
  // to cover it. `frame` is the latest kept. Called at every frame; costs nothing unless the
  // delay changed.
  void follow(std::uint64_t delay_frames, std::uint64_t frame);
  // The frame `frame` holds on show until the delay has passed it (a seek's landing, the end of a
  // pause). Called by the realtime loop.
  void holdFrom(std::uint64_t frame);
  // Picks the frame on show at frame start `frame`: the held one while it holds, else the frame
  // delayFrames() old. After the delay grows the picture stands still until it is that far
  // behind again, rather than going back. Called at every frame start that is drawn.
  void advance(std::uint64_t frame);
  // Puts `frame`, kept already, on show at once (a pause stops at the frame that has started).
  void showNow(std::uint64_t frame);

  // The screen on show and its frame number (0 while black).
  const Screen& shown() const;
  std::uint64_t shownFrame() const { return shown_frame_; }
  std::uint64_t delayFrames() const { return delay_frames_; }

 private:
  std::uint64_t delay_frames_;
  std::vector<Screen> recent_;  // the frames not yet shown and the one on show, by frame % size
  Screen black_;
  bool black_on_show_ = true;
  std::uint64_t shown_frame_ = 0;
  std::optional<std::uint64_t> hold_from_;
};

}  // namespace zkv
