// SPDX-License-Identifier: GPL-2.0-or-later
// The player's rules, the same for every face (the window, the terminal, the web page): what
// each command does to the play state, where a seek or a scene jump lands, the scene marks and
// the status line. Pure: it knows the frame on show and the scenes seen, never the machine, the
// wall clock or a device, so that a face only hands it positions and commands and carries out
// the moves it asks for. Everything in and out is a plain number, an enum or a string, so that
// it sits behind a flat C API as easily as behind a class.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/player/player_command.h"
#include "machine/timing.h"

namespace zkv {

// The player's state as the face paces and sounds it: wall-clock matters only, nothing of it
// reaches the show or its outputs.
struct PlayerState {
  bool paused = false;
  bool fast_forward = false;  // a fast-forward key is held: 8x, silent
  int speed_index = 1;        // into speedHalves: 1/2x, 1x, 2x, 4x
  bool muted = false;
  int volume_percent = 100;  // 0 to 100
  // Emulated time per wall time, in halves: 1 for 1/2x ... 8 for 4x, 16 while fast-forwarding.
  int speedHalves() const;
  // Whether the sound is heard: only at 1x, unmuted, not paused (other speeds play silence).
  bool audible() const { return !muted && !paused && speedHalves() == 2; }
};

// A scene (or the interlude) as the trace names it, and the cycle it starts at.
struct SceneMark {
  Cycle cycle = 0;
  std::string name;
};

// What the show is to do for the player once the face's frame is over.
enum class PlayerMove {
  none,        // play on (or stay paused)
  step,        // on by one frame, then paused again
  seek,        // to the first frame that starts at or after the move's target_cycle
  next_scene,  // on to the first frame at or after the next scene's start, wherever it is
};

class Player {
 public:
  // 10 s and 1 min seeks; within the first 2 s of a scene "previous scene" goes to the one
  // before it.
  static constexpr Cycle short_seek_cycles = 10 * timer_hz;
  static constexpr Cycle long_seek_cycles = 60 * timer_hz;
  static constexpr Cycle previous_scene_grace_cycles = 2 * timer_hz;

  struct Move {
    PlayerMove kind = PlayerMove::none;
    Cycle target_cycle = 0;  // for a seek: not past the end, already
  };

  // A player for a show that ends at end_cycle (--seconds) or runs on; no seek lands past the
  // last frame that starts before its end. Called once per run by the show's runner.
  explicit Player(std::optional<Cycle> end_cycle = std::nullopt);

  // --- Where the show stands, told by the face ----------------------------------------------
  // The frame on show (or just handed to the face) starts at frame_cycle: seeks count from it,
  // the status line shows its time and scene. Called at every frame a face is handed.
  void setPosition(Cycle frame_cycle) { position_cycle_ = frame_cycle; }
  Cycle position() const { return position_cycle_; }

  // --- Scene marks --------------------------------------------------------------------------
  // A `scene` trace event: the scene `name` starts at `cycle`. Marks come in cycle order; one
  // at or before the latest is already known and ignored. Called as the show traces them.
  void markScene(Cycle cycle, std::string name);
  // Forgets every mark (a fresh machine whose history may differ from the old one's after the
  // keys it forgot). Called when the show starts again from cycle 0.
  void forgetScenes() { scenes_.clear(); }
  // Forgets the marks at or after `cycle` (a run restored from a kept state there traces them
  // again).
  void forgetScenesFrom(Cycle cycle) {
    while (!scenes_.empty() && scenes_.back().cycle >= cycle) scenes_.pop_back();
  }
  // Every mark seen, in cycle order: a web page's scene list (names and cycles).
  const std::vector<SceneMark>& scenes() const { return scenes_; }
  // The scene running at `cycle` (the last mark at or before it), empty before the first.
  const std::string& sceneAt(Cycle cycle) const;
  const std::string& sceneName() const { return sceneAt(position_cycle_); }
  // Where "previous scene" from `cycle` goes: the start of the scene running there, or of the
  // one before it within the first 2 s of a scene, or 0 before the first mark.
  Cycle previousSceneCycle(Cycle cycle) const;
  // The start of the first scene seen that starts after `cycle`, if one has been seen.
  std::optional<Cycle> nextSceneCycle(Cycle cycle) const;

  // --- Commands -----------------------------------------------------------------------------
  // Pause, steps, seeks, scenes, speed, fast forward, volume, mute. The play state changes at
  // once; a step or a seek waits in pendingMove() for the face's frame to end. Called by the
  // faces for every player key (through the key router) and every button.
  void command(PlayerCommand command);
  // Asks for a seek to the first frame at or after target_cycle (a timeline, --start's kin).
  void seekTo(Cycle target_cycle);
  const PlayerState& state() const { return state_; }

  // --- What the show is to do ---------------------------------------------------------------
  // Whether a step or a seek is waiting (a paused face then lets its frame end).
  bool moving() const { return step_asked_ || seek_cycle_.has_value() || scene_seek_; }
  // The move waiting, without taking it: a seek or a scene jump before a step (the latest of a
  // seek and a scene jump wins).
  Move pendingMove() const;
  // Takes the move waiting; none waits afterwards. Called by the show's runner as each frame
  // the face was handed ends.
  Move takeMove();
  // The seek target clamped to the show's end: the last frame that starts before it.
  Cycle clampToEnd(Cycle target_cycle) const;

  // One line for an on-screen display, at the position: "paused · title · 0:41.3",
  // "2x · runner · 1:05.0", "1x · volume 40% · crowd · 0:03.2"; paused at another speed than
  // 1x, it says so: "paused · 2x · title · 0:41.3".
  std::string statusLine() const;

 private:
  std::optional<Cycle> end_cycle_;
  PlayerState state_;
  Cycle position_cycle_ = 0;
  std::vector<SceneMark> scenes_;  // in cycle order
  bool step_asked_ = false;
  std::optional<Cycle> seek_cycle_;
  bool scene_seek_ = false;
};

// "m:ss.t" for an emulated cycle: minutes, seconds and tenths, rounded down; from an hour on
// "h:mm:ss.t".
std::string playTime(Cycle cycle);

}  // namespace zkv
