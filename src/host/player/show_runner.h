// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the show: keys and the end from the command line, the sound rendered as the clock
// moves, and every frame, sample and trace event handed to the outputs and to the host driving
// it. It carries out the player's moves (frame steps, seeks, scene jumps) on the show; the
// player's rules themselves are the Player's.
//
// Seeking. The show is one flow of control on one machine, so a seek forward runs the emulation
// on, without pacing and without outputs, to the first frame at or after the target; a seek
// back unwinds the show, starts a fresh machine and show, schedules the command line's keys and
// the keys typed before the target at their cycles, and runs quietly from cycle 0 to the target.
// The emulation runs about 1000 times faster than real time with its sound (the speaker's
// filter state is part of what is replayed, so the sound goes on without a click), so a seek
// within a pass costs a few milliseconds.
//
// What the outputs hold (--frames, --wav, --trace, --record): the emulated timeline as played.
// A quiet stretch (--start, a seek) writes nothing; where a seek lands, the trace gets a `seek`
// event (`cycle` where it landed, `from_cycle` the frame it left) and then the events from
// there; frames keep their absolute numbers (a seek back writes those frames again); the sound
// goes on with the samples from the landing cycle, so that picture and sound of a recording
// stay in step. Pause and speed change nothing in them: they are wall-clock matters.
//
// A host drives it from onFrame: typeKey for the show's keys, control for the player's keys;
// a seek takes effect when onFrame returns. While paused() the host stays in onFrame (pumping
// its events) until paused() ends, a step or a seek is asked for, or the run is to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/player_command.h"
#include "host/player/show_plan.h"
#include "machine/machine.h"
#include "show/show.h"

namespace zkv {

class ShowRunner : public MachineObserver {
 public:
  // host_wants_sound: render the speaker even if no output needs it (the realtime host).
  // host_wants_scenes: trace the machine for the scene marks (next and previous scene, the
  // window's title) even if no output wants the trace.
  ShowRunner(ShowPlan plan, OutputSink& outputs, bool host_wants_sound,
             bool host_wants_scenes = false);
  ~ShowRunner() override;

  // Runs the show to its exit, from --start on if given. Write failures propagate.
  void run();
  // The machine now running; a seek back replaces it.
  Machine& machine() { return *machine_; }

  // --- The player, called by hosts from onFrame -------------------------------------------
  // A key typed into the show: it goes down at the next cycle and joins the history that a
  // seek back replays.
  void typeKey(KeyPress key);
  // Pause, steps, seeks, speed and volume, by the Player's rules. Seeks take effect when
  // onFrame returns; the rest at once (the host reads player()).
  void control(PlayerCommand command) { rules_.command(command); }
  // Lands on the first frame at or after target_cycle (clamped to the run's --seconds).
  void seekTo(Cycle target_cycle) { rules_.seekTo(target_cycle); }
  const PlayerState& player() const { return rules_.state(); }
  // The player's rules, its scene marks and its position (the frame last handed).
  const Player& rules() const { return rules_; }
  // Whether a step or a seek waits for onFrame to return (a paused host then returns).
  bool moving() const { return rules_.moving(); }
  // The frame the host was last handed, its start cycle, and the scene running in it.
  std::uint64_t frameNumber() const { return frame_; }
  Cycle frameCycle() const { return rules_.position(); }
  const std::string& sceneName() const { return rules_.sceneName(); }
  // One line for an on-screen display: "paused · title · 0:41.3", "2x · runner · 1:05.0".
  std::string statusLine(std::size_t columns = std::string::npos) const {
    return rules_.statusLine(columns);
  }
  // The keys typed into the show so far, in cycle order (a seek back forgets those at or after
  // its target): what a later run replays.
  const std::vector<TimedKey>& typedKeys() const { return typed_keys_; }
  // Keys an earlier run had typed, replayed as typed ones: at their cycles, and forgotten by a
  // seek back to or before them. Called before run().
  void replayTyped(std::vector<TimedKey> keys);

 protected:
  // Each frame as it starts, after the outputs have it: hosts pace, present and stop here.
  virtual void onFrame(std::uint64_t /*frame*/, Cycle /*cycle*/, const Screen& /*screen*/) {}
  // Speaker samples as they become final, in order.
  virtual void onSamples(const std::vector<std::int16_t>& /*samples*/) {}
  // A seek has landed: the next onFrame is the landing frame, `from_cycle` the frame it left.
  virtual void onSeeked(Cycle /*from_cycle*/) {}
  // Whether the run is to end from outside at the cycle reached (a stop signal). Asked at every
  // frame start, the quiet ones included.
  virtual bool stopAsked() const { return false; }
  // Each frame start that a quiet stretch (a seek, --start) runs through before it lands; the
  // outputs get nothing of it. A host that must stay responsive through a long seek (the web
  // page) yields here and tells the progress (quietTargetCycle()). Moves asked for here take
  // effect after the landing frame.
  virtual void onQuietFrame(std::uint64_t /*frame*/, Cycle /*cycle*/) {}
  // Every trace event as the machine makes it, the quiet stretches' too, in the machine's
  // order (from cycle 0 again after a seek back): a host that keeps the trace of the machine
  // itself takes it here, while the outputs get the timeline as played. Called only while the
  // trace is rendered (an output wants it, or the host wants the scenes).
  virtual void onTraced(const TraceEvent& /*event*/) {}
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
  struct SeekBack {
    Cycle target_cycle;
  };

  void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) final;
  bool wantsSound() const final { return sound_wanted_; }
  void soundReady(const std::vector<std::int16_t>& samples) final;
  bool wantsTrace() const final { return trace_wanted_; }
  void traced(const TraceEvent& event) final;

  // A fresh machine and show at cycle 0 with the command line's keys and the typed ones.
  void freshMachine();
  // Outputs and host get nothing before gate_cycle_; the seek's own mark opens the gate.
  void closeGate(Cycle gate_cycle);
  bool gateOpen(Cycle cycle);
  // Applies the seek asked for during onFrame; throws SeekBack to go backwards.
  void applySeek(Cycle frame_cycle);
  // The first sample a seek that lands at landing_cycle passes on: as many before it as the
  // speaker still held back when the seek was asked for, so the sound keeps step with the frames.
  std::uint64_t landingSample(Cycle landing_cycle) const;

  const ShowPlan plan_;
  OutputSink& outputs_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Show> show_;
  bool sound_wanted_;
  bool trace_wanted_;
  bool outputs_trace_;
  std::vector<TimedKey> typed_keys_;  // in cycle order
  Player rules_;                      // its scene marks are this machine's

  std::uint64_t frame_ = 0;
  bool scene_seek_ = false;  // running on to the next scene, wherever it starts

  // The gate: nothing before gate_cycle_ reaches outputs or host.
  Cycle gate_cycle_ = 0;
  bool gate_open_ = true;
  std::optional<Cycle> seek_from_;    // the landing writes a seek event from here
  std::uint64_t stream_sample_ = 0;   // the index of the next sample of this machine's speaker
  std::uint64_t gate_sample_ = 0;     // the first sample that passes the gate
  std::uint64_t seek_missing_ = 0;    // samples before the frame a seek left, not yet handed on
  std::uint64_t played_samples_ = 0;  // samples handed on in the whole run
  // While the gate is closed, the last samples dropped, from held_first_: a gate opening at a
  // cycle within them finds its samples here.
  std::vector<std::int16_t> held_;
  std::uint64_t held_first_ = 0;
};

}  // namespace zkv
