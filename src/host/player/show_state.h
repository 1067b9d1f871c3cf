// SPDX-License-Identifier: GPL-2.0-or-later
// The show's state as a value. The show's flow of control can be entered again only where a
// scene starts, so a state is the state kept at the last scene start (the machine and the
// show's variables), the speaker as it stood at a later frame start, the keys typed since, and
// the frame it stands at: restoring it runs the show on from the scene start without rendering
// the sound, takes up the kept speaker, and goes on to that frame, exactly as the run that kept
// it went. As bytes it is versioned and checksummed, so that a saved state outlives the run.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/player/show_plan.h"
#include "machine/timing.h"
#include "show/show.h"

namespace zkv {

// The machine and the show's variables where a scene starts (before its first step).
struct ScenePoint {
  Cycle cycle = 0;
  PassPoint pass = PassPoint::crowd;
  std::string machine;  // the machine's state list, as bytes
  std::string show;     // the show's
  template <class Archive>
  void state(Archive& a) {
    a(cycle, pass, machine, show);
  }
};

// The speaker at a frame start, after the samples that frame's start made final.
struct SpeakerPoint {
  Cycle cycle = 0;  // the frame's start
  std::string speaker;
  template <class Archive>
  void state(Archive& a) {
    a(cycle, speaker);
  }
};

struct ShowState {
  std::optional<ScenePoint> scene;  // none: the show from its start
  std::optional<SpeakerPoint> speaker;
  std::vector<TimedKey> typed_keys;  // typed after the scene point, in cycle order
  Cycle frame_cycle = 0;             // the frame last handed: the run goes on after it
  std::uint64_t next_sample = 0;     // the first sample not yet handed on
  template <class Archive>
  void state(Archive& a) {
    a(scene, speaker, typed_keys, frame_cycle, next_sample);
  }
};

// A byte string that is no state of this version of the program: one line that says why.
struct StateFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The state as bytes: a magic word, the format's version, the length, a CRC-32 of the rest, the
// state list. Called by faces that save a state (the libretro core).
std::string encodeShowState(const ShowState& state);
// Reads bytes encodeShowState wrote; throws StateFormatError for anything else (another
// version, a damaged or cut-short state).
ShowState decodeShowState(std::string_view bytes);

}  // namespace zkv
