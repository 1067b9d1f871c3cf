// The web page's host: one run of the show on a fresh machine, driven in slices by the page's
// own loop. The show is one flow of control, so at a frame start that reaches the page's target
// the run waits (the page's JavaScript unwinds it and winds it back on the next slice); the
// machine never learns of it, so the frames, samples and trace are those of a headless run.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/player/player.h"
#include "host/web/web_run_state.h"
#include "machine/machine.h"
#include "show/show.h"

namespace zkv {

class WebShow final : public MachineObserver {
 public:
  // A fresh machine and show at cycle 0, its sound rendered, its trace collected, its scenes
  // marked in `player` (which forgets the marks of earlier runs and outlives this one).
  WebShow(bool speaker_filter, Player& player);
  // The same, with the keys `earlier` typed before `before_cycle` going down at their cycles
  // again (a seek back replays them) and its keyboard's held-back Alt; later keys are forgotten.
  WebShow(bool speaker_filter, Player& player, const WebShow& earlier, Cycle before_cycle);

  // Runs the show from its start. Returns at its end (the exit, or abandon()); while it runs
  // it waits, through waitForPage, at every frame start at or after the target. Called once.
  void run();

  // The run goes on to the first frame start at or after target_cycle. Samples before
  // keep_from_sample are dropped (a fast-forward needs only the sound at its end). Called by
  // the page before each slice.
  void setTarget(Cycle target_cycle, std::uint64_t keep_from_sample);
  // The run goes on to the first frame start at or after the first `scene` trace event later
  // than after_cycle, but not past limit_cycle; keeps the samples from that frame on. Called
  // by the page for "next scene" when no scene it has seen starts after the frame on show.
  void setSceneTarget(Cycle after_cycle, Cycle limit_cycle);
  // The start cycle of the frame setSceneTarget lands on (the first to start at or after the
  // scene's event), or -1 while no scene has been found.
  double sceneLandingCycle() const { return found_scene_cycle_; }
  // Ends a waiting run at its next slice without another emulated cycle.
  void abandon() { abandoning_ = true; }
  // Where the run stands; the page wakes only a waiting run.
  RunState state() const { return state_; }
  // The cycle the emulated clock has reached.
  Cycle cycle() const { return machine_.cycle(); }

  // A key going down or up in the page, through the window's KeyRouter (an Alt is held back
  // until it is clear that it starts no host key). When `typing`, the show's keys go down at
  // the cycle after the one the clock has reached, as in the window; otherwise (a paused page)
  // they are dropped. Returns what the key does to the window or the player instead.
  KeyRouter::Routed keyDown(const KeyDown& key, bool typing);
  KeyRouter::Routed keyUp(const KeyDown& key, bool typing);

  // Every key that went down into the show, one line each: its cycle, a space and its
  // command-line name (empty for keys that have none), as --keys would replay them.
  const std::string& typedKeys() const { return typed_keys_; }

  // The speaker's samples since the last clearSamples (the page takes them after each slice).
  const std::vector<std::int16_t>& samples() const { return samples_; }
  // The number of the first of them: sample n stands at cycle n * 1193182 / 48000.
  std::uint64_t firstSampleNumber() const { return samples_start_; }
  // Drops the samples taken; the next ones follow on.
  void clearSamples();
  // The number of the next sample the page will be given: those the speaker has made, or the
  // first kept after a seek if the run has not reached it yet (a landing on a frame start
  // makes none of its own).
  std::uint64_t samplesEnd() const { return std::max(samples_total_, keep_from_sample_); }

  // The trace's JSON lines since the last clearTrace, each ending in a newline.
  const std::string& traceText() const { return trace_text_; }
  // Drops the lines taken, after each slice.
  void clearTrace() { trace_text_.clear(); }

  // Puts the latest kept frame that started at or before `cycle` on show; returns its number.
  // Frames are kept for the last frames_kept frames before the target.
  std::uint64_t showFrameAt(Cycle cycle);
  // Whether the last showFrameAt changed a pixel on show (the page repaints only then).
  bool shownChanged() const { return shown_changed_; }
  // The start cycle of the first kept frame after the one on show whose pixels differ from
  // its predecessor's, or -1 if no such frame has been run yet. The page sleeps until then.
  double nextChangeCycle() const;
  // The number and the colour indices of the frame on show.
  std::uint64_t shownFrame() const { return shown_frame_; }
  const Screen::Pixels& shownPixels() const { return shown_pixels_; }
  // The frame on show in RGBA, with up to two centred lines of text in the show's own font
  // on text rows `row` and `row + 1` and a status line at the top left (white on black cells;
  // the UTF-8 middle dot drawn as one). Called by the page to paint.
  const std::vector<std::uint32_t>& composed(std::string_view line1, std::string_view line2,
                                             int row, std::string_view status);

  // Half a second of frames: the page's sound lead (200 ms) and an output's latency (a Bluetooth
  // headset's can be 200 ms) behind the run's head.
  static constexpr std::size_t frames_kept = 32;

 private:
  struct KeptFrame {
    std::uint64_t frame = 0;
    Cycle cycle = 0;
    bool changed = true;  // its pixels differ from the frame before it (or that is not kept)
    Screen::Pixels pixels{};
  };
  struct Abandoned {};

  void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) override;
  bool wantsSound() const override { return true; }
  void soundReady(const std::vector<std::int16_t>& samples) override;
  bool wantsTrace() const override { return true; }
  void traced(const TraceEvent& event) override;
  void typeKeys(const std::vector<KeyPress>& keys);
  void printAt(std::string_view text, int row, bool centred);

  Machine machine_;
  Show show_;
  Player& player_;
  RunState state_ = RunState::ready;
  bool abandoning_ = false;
  Cycle target_cycle_ = 0;
  std::uint64_t keep_from_sample_ = 0;
  std::vector<std::int16_t> samples_;
  std::uint64_t samples_start_ = 0;
  std::uint64_t samples_total_ = 0;
  std::string trace_text_;
  std::string typed_keys_;
  struct TypedKey {
    Cycle cycle;
    KeyPress key;
  };
  std::vector<TypedKey> typed_;  // in cycle order, for a replay
  KeyRouter router_;
  std::optional<Cycle> scene_after_;
  double found_scene_cycle_ = -1;
  bool frames_started_ = false;
  Cycle last_frame_cycle_ = 0;
  std::array<KeptFrame, frames_kept> kept_{};
  std::size_t kept_count_ = 0;
  std::size_t kept_next_ = 0;
  std::uint64_t shown_frame_ = 0;
  bool shown_changed_ = true;
  Screen::Pixels shown_pixels_{};
  std::vector<std::uint32_t> composed_;
};

}  // namespace zkv
