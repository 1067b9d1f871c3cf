// SPDX-License-Identifier: GPL-2.0-or-later
// The states a run keeps as it passes them: the machine and the show at every scene start, and
// the speaker about once a second. A seek, a scene jump or a loaded state restores the nearest
// scene start before its target and runs on from there: without the sound to the last kept
// speaker, with it for the rest. A scene starts at most about 32 s after the one before (the
// title), which runs on in a few milliseconds without sound.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "host/player/show_state.h"

namespace zkv {

class KeptStates {
 public:
  // A frame start that keeps the speaker: every 60th (about one a second).
  static constexpr std::uint64_t speaker_every_frames = 60;

  // Keeps a scene start later than every one kept; an earlier one is known and ignored.
  void keepScene(ScenePoint point);
  // Keeps the speaker at a frame start later than every one kept.
  void keepSpeaker(SpeakerPoint point);
  // The latest scene start before `cycle`, if any is kept.
  const ScenePoint* sceneBefore(Cycle cycle) const;
  // The latest speaker after `after` and at or before `until`, if any is kept.
  const SpeakerPoint* speakerBetween(Cycle after, Cycle until) const;
  // Forgets every state at or after `cycle`: the run's history from there will be another (a
  // seek back forgot keys typed after it).
  void forgetFrom(Cycle cycle);
  // The bytes kept, for the memory a day of watching takes.
  std::size_t bytes() const { return bytes_; }

 private:
  std::deque<ScenePoint> scenes_;      // in cycle order
  std::deque<SpeakerPoint> speakers_;  // in cycle order
  std::size_t bytes_ = 0;
};

}  // namespace zkv
