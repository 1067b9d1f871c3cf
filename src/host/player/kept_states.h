// SPDX-License-Identifier: GPL-2.0-or-later
// The states a run keeps as it passes them: the machine and the show at every scene start, and
// the speaker about once a second. A seek, a scene jump or a loaded state restores the nearest
// scene start before its target and runs on from there: without the sound to the last kept
// speaker, with it for the rest. A scene starts at most about 32 s after the one before (the
// title), which runs on in a few milliseconds without sound. An hour of show keeps about 3.7 MB
// (a day about 90 MB); past its most bytes the oldest states go, and a seek before the oldest kept
// runs from cycle 0 as a run that keeps none does.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "host/player/show_state.h"

namespace zkv {

class KeptStates {
 public:
  // A frame start that keeps the speaker: every 60th (about one a second).
  static constexpr std::uint64_t speaker_every_frames = 60;
  // About three days of show.
  static constexpr std::size_t default_max_bytes = 256u << 20;

  explicit KeptStates(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

  // Keeps a scene start later than every one kept; an earlier one is known and ignored.
  void keepScene(ScenePoint point);
  // Keeps the speaker at a frame start later than every one kept.
  void keepSpeaker(SpeakerPoint point);
  // The latest scene start before `cycle`, if any is kept.
  const ScenePoint* sceneBefore(Cycle cycle) const;
  // The latest scene start kept, if any.
  const ScenePoint* latestScene() const { return scenes_.empty() ? nullptr : &scenes_.back(); }
  // The latest speaker after `after` and at or before `until`, if any is kept.
  const SpeakerPoint* speakerBetween(Cycle after, Cycle until) const;
  // Forgets every state at or after `cycle`: the run's history from there will be another (a
  // seek back forgot keys typed after it).
  void forgetFrom(Cycle cycle);
  // The bytes kept, for the memory a day of watching takes.
  std::size_t bytes() const { return bytes_; }

 private:
  // Forgets the oldest states until the rest fit in its most bytes.
  void fit();
  std::vector<ScenePoint> scenes_;      // in cycle order
  std::vector<SpeakerPoint> speakers_;  // in cycle order
  std::size_t bytes_ = 0;
  std::size_t max_bytes_;
};

}  // namespace zkv
