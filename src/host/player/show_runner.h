// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the show: keys and the end from the command line, the sound rendered as the clock
// moves, and every frame, sample and trace event handed to the outputs and to the host driving
// it. It carries out the player's moves (frame steps, seeks, scene jumps) on the show; the
// player's rules themselves are the Player's.
//
// Seeking. The show is one flow of control on one machine, so a seek forward runs the emulation
// on, without pacing and without outputs, to the first frame at or after the target; a seek
// back unwinds the show and starts it again: from the latest state kept before the target
// (keep_states; kept_states.h), or else from cycle 0, with the command line's keys and the keys
// typed before the target at their cycles, and runs quietly to the target (without its sound up
// to the last kept speaker). The speaker's filter state is part of what is restored and
// replayed, so the sound goes on without a click, sample for sample as a run that never jumped.
//
// What the outputs hold (--frames, --wav, --trace, --record): the emulated timeline as played.
// A quiet stretch (--start, a seek) writes nothing; where a seek lands, the trace gets a `seek`
// event (`cycle` where it landed, `from_cycle` the frame it left) and then the events from
// there; frames keep their absolute numbers (a seek back writes those frames again); the sound
// goes on with the samples from the landing cycle, so that picture and sound of a recording
// stay in step. Pause and speed change nothing in them: they are wall-clock matters.
//
// A face drives it through its ShowFace: in onFrame it types the show's keys (typeKey) and gives
// the player it owns its commands; a seek takes effect when onFrame returns. While the player is
// paused the face stays in onFrame (pumping its events) until the pause ends, a step or a seek
// is asked for, or the run is to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/player/kept_states.h"
#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/player_command.h"
#include "host/player/show_face.h"
#include "host/player/show_plan.h"
#include "host/player/show_state.h"
#include "machine/machine.h"
#include "show/show.h"

namespace zkv {

// How a face wants its run: what it renders beyond what the outputs need, and who carries out
// the player's moves.
struct RunnerOptions {
  bool sound = false;   // the speaker's samples, for a face that plays them
  bool scenes = false;  // the trace, for the scene marks (scene jumps, a window's title)
  // The runner takes the player's moves as each handed frame ends; a face that carries them out
  // itself (the page, which seeks through seekTo) says no.
  bool player_moves = true;
  // Keeps states as it passes them (kept_states.h), so that a seek back or a saved state runs
  // on from the nearest scene start instead of from cycle 0. Renders the sound and the trace.
  bool keep_states = false;
  // The face keeps the machine's trace whole (the page): a seek forward runs on instead of
  // jumping to a state kept ahead, which would leave out the events between.
  bool whole_trace = false;
};

class ShowRunner final : private MachineObserver {
 public:
  // A run of `plan` into `outputs`, reporting to `face` and marking the scenes in `player`, the
  // face's own (both outlive the runner). Called once per run by a face.
  ShowRunner(ShowPlan plan, OutputSink& outputs, Player& player, ShowFace& face,
             RunnerOptions options = {});
  ~ShowRunner() override;

  // Runs the show to its exit, from --start on if given. Write failures propagate.
  void run();
  // The machine now running; a seek back replaces it.
  Machine& machine() { return *machine_; }

  // A key typed into the show: it goes down at the next cycle and joins the history that a
  // seek back replays. Called by the face from onFrame.
  void typeKey(KeyPress key);
  // A seek or a scene jump that the face carries out itself, rather than through its player's
  // commands (the page takes its player's moves and hands on the landing): taken as the frame
  // the face was handed ends, before the player's own move. Called from onFrame.
  void seekTo(Cycle target_cycle);
  void seekToNextScene();
  // The frame the face was last handed.
  std::uint64_t frameNumber() const { return frame_; }
  // The keys typed into the show so far, in cycle order (a seek back forgets those at or after
  // its target): what a later run replays.
  const std::vector<TimedKey>& typedKeys() const { return typed_keys_; }
  // Keys an earlier run had typed, replayed as typed ones: at their cycles, and forgotten by a
  // seek back to or before them. Called before run().
  void replayTyped(std::vector<TimedKey> keys);

  // The state at the frame last handed: what a saved state holds. Needs keep_states (without a
  // kept scene start it runs from cycle 0). Called from onFrame.
  ShowState state() const;
  // The run goes on from a saved state: restored, run on quietly to its frame, and handed on
  // from the frame after it, the sound from its next sample, exactly as the run that saved it
  // went on. Called before run().
  void resumeFrom(const ShowState& state);
  const KeptStates& keptStates() const { return kept_; }

  // Where the quiet stretch under way lands: the cycle asked for, or nothing when there is no
  // quiet stretch or it runs to the next scene, wherever that starts.
  std::optional<Cycle> quietTargetCycle() const {
    if (gate_open_ || scene_seek_) return std::nullopt;
    return gate_cycle_;
  }
  // The number in the machine's stream of the first sample a seek's landing hands on (from
  // onSeeked on, until the next seek).
  std::uint64_t landingSampleNumber() const { return gate_sample_; }

 private:
  // Leaves the show's flow to start it again nearer the target: a seek back, or on to a
  // kept state ahead.
  struct Jump {
    Cycle target_cycle;
  };

  void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) override;
  bool wantsSound() const override { return sound_wanted_; }
  void soundReady(const std::vector<std::int16_t>& samples) override;
  bool wantsTrace() const override { return trace_wanted_; }
  void traced(const TraceEvent& event) override;

  // A fresh machine and show at cycle 0, or restored at a kept scene start, with the command
  // line's keys and the typed ones that are still to come.
  void startMachine(const ScenePoint* scene);
  // Starts again from the latest kept scene start before `target`, the sound off up to the
  // latest kept speaker a little before it.
  void restartBefore(Cycle target);
  // The latest kept speaker after `scene` that leaves the landing a little sound before it.
  const SpeakerPoint* speakerFor(const ScenePoint& scene, Cycle landing) const;
  // Whether a state is kept after `from` and before `target`, to jump to (keep_states, and the
  // face does not keep the whole trace).
  bool keptAhead(Cycle from, Cycle target) const;
  // The run goes on without its sound up to the frame start where `speaker` was kept.
  void takeUpSpeakerAt(const SpeakerPoint* speaker);
  // Keeps the state where a scene starts, and the speaker at every so many frames.
  void keepScene(Cycle cycle, const std::string& name);
  void keepSpeaker(std::uint64_t frame, Cycle cycle);
  // Outputs and face get nothing before gate_cycle_; the seek's own mark opens the gate.
  void closeGate(Cycle gate_cycle);
  bool gateOpen(Cycle cycle);
  // Hands samples that passed the gate to the outputs and the face.
  void handOn(const std::vector<std::int16_t>& samples, std::uint64_t first);
  // A seek asked for during a seek's quiet stretch replaces it (a step waits for the landing).
  void retarget(Cycle cycle);
  // Applies the seek asked for during onFrame; throws Jump to go backwards or on to a kept state.
  void applySeek(Cycle frame_cycle);
  // The first sample a seek that lands at landing_cycle passes on: as many before it as the
  // speaker still held back when the seek was asked for, so the sound keeps step with the frames.
  std::uint64_t landingSample(Cycle landing_cycle) const;

  const ShowPlan plan_;
  OutputSink& outputs_;
  Player& player_;  // the face's: its scene marks are this machine's
  ShowFace& face_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Show> show_;
  bool takes_player_moves_;
  bool sound_wanted_;
  bool trace_wanted_;
  bool outputs_trace_;
  std::vector<TimedKey> typed_keys_;  // in cycle order
  bool keep_states_;
  bool jumps_ahead_;
  KeptStates kept_;
  std::optional<PassPoint> resume_at_;        // where the restored show's flow goes on
  std::optional<SpeakerPoint> silent_until_;  // taken up at its frame start; no sound before
  Cycle handed_cycle_ = 0;                    // the start of the frame last handed
  std::uint64_t handed_end_ = 0;              // the number of the sample after the last handed

  std::optional<Player::Move> asked_;  // by seekTo or seekToNextScene
  std::uint64_t frame_ = 0;
  bool scene_seek_ = false;    // running on to the next scene, wherever it starts
  Cycle scene_seek_from_ = 0;  // the first scene after this is the landing

  // The gate: nothing before gate_cycle_ reaches outputs or face.
  Cycle gate_cycle_ = 0;
  bool gate_open_ = true;
  std::optional<Cycle> seek_from_;   // the landing writes a seek event from here
  std::uint64_t stream_sample_ = 0;  // the index of the next sample of this machine's speaker
  std::uint64_t gate_sample_ = 0;    // the first sample that passes the gate
  std::uint64_t seek_missing_ = 0;   // samples before the frame a seek left, not yet handed on
  // While the gate is closed, the last samples dropped, from held_first_: a gate opening at a
  // cycle within them finds its samples here.
  std::vector<std::int16_t> held_;
  std::uint64_t held_first_ = 0;
};

}  // namespace zkv
