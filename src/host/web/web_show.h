// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's host: one run of the show (a ShowRunner: its seeks, its replay of the typed
// keys), driven in slices by the page's own loop. The show is one flow of control, so at a
// frame start that reaches the page's target the run waits (the page's JavaScript unwinds it
// and winds it back on the next slice), and a seek's quiet stretch waits every two minutes of
// emulated time so that the page answers and shows its progress; the machine never learns of
// it, so the frames, samples and trace are those of a headless run.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/show_runner.h"
#include "host/web/web_run_state.h"

namespace zkv {

class WebShow final : private ShowFace {
 public:
  // A fresh machine and show at cycle 0, its sound rendered, its trace collected, its scenes
  // marked in `player` (which forgets the marks of earlier runs and outlives this one).
  WebShow(bool speaker_filter, Player& player);
  // The same, with the keys `earlier` typed before `before_cycle` going down at their cycles
  // again, as typed ones (a seek back before them forgets them), and its keyboard's held-back
  // Alt; later keys are forgotten. For a run that has ended.
  WebShow(bool speaker_filter, Player& player, const WebShow& earlier, Cycle before_cycle);

  // Runs the show from its start. Returns at its end (the exit, or abandon()); while it runs
  // it waits, through waitForPage, at every frame start at or after the target. Called once.
  void run();

  // The run goes on to the first frame start at or after target_cycle. Samples before
  // keep_from_sample are dropped (a fast-forward needs only the sound at its end). Called by
  // the page before each slice.
  void setTarget(Cycle target_cycle, std::uint64_t keep_from_sample);
  // On by ShowRunner's seek to the first frame at or after the next `scene` trace event after
  // the frame the run stands at, wherever it starts; the sound from that frame on. Called by
  // the page for "next scene" when no scene it has seen starts after the frame on show, while
  // the run waits; the run moves when the page next wakes it.
  void seekToNextScene();
  // The start cycle of the frame seekToNextScene landed on, or -1 while none has been found.
  double sceneLandingCycle() const { return found_scene_cycle_; }
  // Moves the run by ShowRunner's seek to the frame on screen at target_cycle (on from where it
  // is, or afresh from cycle 0 with the keys typed before it when it lies behind; the trace
  // starts again then: traceRestarted()), and on to the first frame at or after target_cycle,
  // where it waits; the sound goes on from the target's own sample. The run moves when the
  // page next wakes it, and waits on the way every seek_slice_cycles while seeking(). A seek
  // asked while one runs replaces it from that one's landing frame on. Called while the run
  // waits.
  void seekTo(Cycle target_cycle);
  // Whether a seek's quiet stretch is under way (the run waits on its way to the landing).
  bool seeking() const {
    return runner_.quietTargetCycle().has_value() || pending_seek_.has_value();
  }
  // Whether the trace began again from cycle 0 since the last clearTrace (a seek back).
  // The cycle from which the trace began again since the last clearTrace (a seek back: 0, or the
  // kept scene start it ran on from; the event that starts that scene comes again), or -1.
  double traceRestartCycle() const { return trace_restart_cycle_; }
  // Ends a waiting run at its next slice without another emulated cycle.
  void abandon() { abandoning_ = true; }
  // Where the run stands; the page wakes only a waiting run.
  RunState state() const { return state_; }
  // The cycle the emulated clock has reached.
  Cycle cycle() { return runner_.machine().cycle(); }

  // A key going down or up in the page, through the window's KeyRouter (an Alt is held back
  // until it is clear that it starts no host key). When `typing`, the show's keys go down at
  // the cycle after the one the clock has reached, as in the window; otherwise (a paused page)
  // they are dropped. Returns what the key does to the window or the player instead.
  KeyRouter::Routed keyDown(const HostKeyEvent& key, bool typing);
  KeyRouter::Routed keyUp(const HostKeyEvent& key, bool typing);

  // Every key that went down into the show, one line each: its cycle, a space and its
  // command-line name (empty for keys that have none), as --keys would replay them.
  const std::string& typedKeysText();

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
  void clearTrace() {
    trace_text_.clear();
    trace_restart_cycle_ = -1;
  }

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
  // The pixels' rectangle in which the last composed picture differs from the one before it
  // (all of it for the first; width 0 if none differs): the page draws only that part.
  struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  const PixelRect& composedChange() const { return composed_change_; }

  // 0.8 s of frames: the page's sound lead (up to 250 ms) and an output's latency (about 150 ms
  // for the page's 50-ms blocks, a Bluetooth headset's 200 ms more) behind the run's head.
  static constexpr std::size_t frames_kept = 48;
  // A seek waits for the page after every this much emulated time (about 50 ms on a desktop).
  static constexpr Cycle seek_slice_cycles = 120 * timer_hz;

 private:
  struct KeptFrame {
    std::uint64_t frame = 0;
    Cycle cycle = 0;
    bool changed = true;  // its pixels differ from the frame before it (or that is not kept)
    Screen::Pixels pixels{};
  };
  struct Abandoned {};

  WebShow(bool speaker_filter, Player& player, std::vector<TimedKey> replayed);
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override;
  void onQuietFrame(std::uint64_t frame, Cycle cycle) override;
  void onSamples(const std::vector<std::int16_t>& samples) override;
  void onSeeked(Cycle from_cycle) override;
  void onTraced(const TraceEvent& event) override;
  void onRestarted(Cycle from_cycle) override;
  void keep(std::uint64_t frame, Cycle cycle, const Screen& screen, bool always = false);
  void waitForPage();
  // Drops the samples kept before `sample`, and any made later before it.
  void dropSamplesBefore(std::uint64_t sample);
  void typeKeys(const std::vector<KeyPress>& keys);
  void printAt(std::string_view text, int row, bool centred);

  NoOutputs no_outputs_;  // the page's run writes no files
  ShowRunner runner_;
  RunState state_ = RunState::ready;
  bool abandoning_ = false;
  Cycle target_cycle_ = 0;
  std::uint64_t keep_from_sample_ = 0;
  std::uint64_t seek_keep_from_sample_ = 0;  // the sound after a seek begins here
  std::optional<Cycle> pending_seek_;        // asked while a seek ran: taken at its landing frame
  Cycle quiet_waited_cycle_ = 0;             // where the quiet stretch last waited for the page
  std::vector<std::int16_t> samples_;
  std::uint64_t samples_start_ = 0;
  std::uint64_t samples_total_ = 0;  // the number of the next sample handed on
  std::string trace_text_;
  double trace_restart_cycle_ = -1;
  KeyRouter router_;
  bool scene_landing_ = false;  // the next frame handed is where the scene seek landed
  double found_scene_cycle_ = -1;
  std::array<KeptFrame, frames_kept> kept_{};
  std::size_t kept_count_ = 0;
  std::size_t kept_next_ = 0;
  std::uint64_t shown_frame_ = 0;
  bool shown_changed_ = true;
  Screen::Pixels shown_pixels_{};
  std::vector<std::uint32_t> composed_;
  std::vector<std::uint32_t> composed_before_;
  PixelRect composed_change_;
  std::string typed_keys_text_;
};

}  // namespace zkv
