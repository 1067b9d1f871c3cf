// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime player loop that the window and the terminal share. The show's flow of control
// runs the emulated clock and calls back at every frame start; there this loop waits for the
// wall clock (or the display's refresh), hands the frame's sound to the device, takes the host's
// input, and shows the frame that is as old as the sound's latency, so that picture and sound stay
// together. It owns the player's side of a realtime run: pause (the frame on show stays, the host's
// events go on), seeks (the landing frame holds until the sound catches up), speeds (every so
// many frames shown, the sound silent), volume, the on-screen display's timing, and the picture's
// delay following the device's latency. It is the face its ShowRunner reports to, and owns the
// Player. A host derives from it and supplies the few things only it can do: draw and present a
// picture, take its input, name the scene, play the sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/picture/on_screen_display.h"
#include "host/player/player.h"
#include "host/player/show_runner.h"
#include "host/realtime/delayed_frames.h"
#include "host/realtime/player_events.h"
#include "host/realtime/realtime_settings.h"
#include "host/realtime/wall_clock.h"
#include "host/sync/frame_pacer.h"

namespace zkv {

// The sound of frames at the player's state: at 1x as the volume says, else silence lasting as
// long as those frames take on the wall clock (half as many samples at 2x, twice as many at 1/2x).
// Pure; called by the realtime loop once per frame shown; linear in the samples.
std::vector<std::int16_t> soundAsPlayed(std::vector<std::int16_t> samples,
                                        const PlayerState& state);

class RealtimeRunner : private ShowFace {
 public:
  // plan: the show's run; latency_s: the sound device's latency at the start (the picture's delay
  // follows it from there); refreshes_per_frame: display pacing on that many refreshes a frame, 0
  // for the wall clock; clock: the wall clock it keeps time by (the steady clock if none: a test
  // hands its own). Called by the hosts, once per run.
  RealtimeRunner(ShowPlan plan, const RealtimeSettings& settings, OutputSink& outputs,
                 double latency_s, int refreshes_per_frame, WallClock* clock = nullptr);

  virtual ~RealtimeRunner() = default;
  RealtimeRunner(const RealtimeRunner&) = delete;
  RealtimeRunner& operator=(const RealtimeRunner&) = delete;

  // Plays the show to its exit. Called once by the host.
  void run() { runner_.run(); }

  // For soak runs (ZKV_PACING_REPORT set): how often the clock had to re-anchor after a stall,
  // the one thing that moves emulated time off the wall clock; empty unless asked for. Called
  // by the hosts when the run is over.
  std::string pacingReport() const;

 protected:
  // --- What the host does, called by the loop -------------------------------------------------
  // Draws `screen` with the on-screen display's line over it (empty for none) to be shown at the
  // next present, not on show yet. Called at each frame shown, and on a paused picture when the
  // line changes.
  virtual void drawPicture(const Screen& screen, const std::string& overlay) = 0;
  // Shows what was drawn (nothing if nothing changed). Called at the frame's time.
  virtual void presentPicture() = 0;
  // Shows what was drawn on `refreshes` refreshes of the display, waiting for each. Called
  // instead of the wall clock's wait where the host paces by the display (refreshes_per_frame).
  virtual void presentOnRefreshes(int /*refreshes*/) {}
  // Takes the host's pending input without waiting: keys go to routeKeys, a request to end the
  // run to stop(). Called at every frame, and while paused whenever waitForInput returns; a host
  // takes no more once moving() (after a step or a seek the rest wait for it to land).
  virtual void takeInput() = 0;
  // While paused: waits until the host has input, a stop signal may have come, or the wall clock
  // reaches until_ns (when the on-screen line goes), whichever is first; it may return early.
  // The default sleeps 10 ms at most; a host that can wait for its input does so, so that a
  // paused picture costs next to nothing.
  virtual void waitForInput(WallNanos until_ns);
  // The scene running changed name ("ZU KLOMB VRANT · title"). Called at every frame start.
  virtual void setTitle(const std::string& /*title*/) {}
  // Alt+Enter and F11; only a window has a fullscreen.
  virtual void toggleFullscreen() {}
  // One line for the user ("screenshot saved as ..."). Called on F12.
  virtual void report(const std::string& message) = 0;
  // The sound device's latency now (it changes when the device reopens). Called at every frame.
  virtual double soundLatencySeconds() const = 0;
  // Queues the next speaker samples (48000 Hz); elapsed_s is the wall time since the last
  // call (0 at the first, and after a pause). Called once per frame shown, after the wait.
  virtual void playSound(const std::vector<std::int16_t>& samples, double elapsed_s) = 0;

  // --- What the host calls from takeInput -----------------------------------------------------
  // Acts on routed keys: the show's keys typed at the next cycle (Ctrl+C resumes a paused show so
  // that it reads it), fullscreen, the screenshot, the player's commands with their line on the
  // on-screen display.
  void routeKeys(KeyRouter::Routed routed);
  // Ends the run at the cycle reached (the window closed, a stop signal).
  void stop();
  // The key router that turns the host's key events into routed keys.
  KeyRouter& keyRouter() { return keys_; }
  // The wall clock the loop keeps time by.
  WallClock& clock() { return clock_; }
  // The player's rules and play state, and the run they steer.
  const Player& player() const { return player_; }
  ShowRunner& runner() { return runner_; }
  // One line of the player's events (ZKV_PLAYER_EVENTS), if they are asked for: what the host
  // itself did ("resized 1000 600"). Called by the hosts.
  void noteEvent(std::string_view event);

 private:
  bool stopAsked() const override;
  void onSamples(const std::vector<std::int16_t>& samples) override;
  void onSeeked(Cycle from_cycle) override;
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override;
  void onQuietFrame(std::uint64_t frame, Cycle cycle) override;

  // The pacing starts afresh (after a pause, a seek, a change of speed): the next frame is due
  // at once.
  void restartPacing();
  // Paused: the frame that has just started stays on show, the sound stops (the device's queue
  // runs out), and the input is taken until the pause ends, a step or a seek is asked for, or the
  // run is to end.
  void waitWhilePaused(std::uint64_t frame);
  // Puts the on-screen display's line (or none) in overlay_; true if it changed.
  bool updateOverlay();
  // After a present: the on-screen line's change, if one was drawn, and `event` with the frame.
  void notePresented(const char* event, std::uint64_t frame);
  // Sleeps until the frame's cycle is due on the wall clock (exact pacing), at the player's speed.
  WallNanos waitForWallClock(Cycle cycle);
  // Presents the frame on its refreshes (display pacing). Should presents stop waiting (a hidden
  // window on some desktops), the wall clock stands in.
  WallNanos waitForRefreshes();
  // The sound of the frames since the last one shown, to the device.
  void sendSound(WallNanos now_ns);
  // Takes the input, and a stop signal.
  void takeAll();
  // Routes the keys a seek's quiet stretch kept for its landing.
  void takeDeferred();
  // The frame on show as zuklombvrant-NNNNNN.png in the working folder; F12.
  void screenshot();

  Player player_;
  ShowRunner runner_;
  SteadyWallClock steady_clock_;
  WallClock& clock_;
  WallNanos start_ns_;
  PlayerEvents events_;
  bool osd_changed_ = false;  // the on-screen line drawn has not been noted as presented yet
  bool pacing_report_;
  int refreshes_per_frame_;
  bool fresh_pacer_ = true;  // the next anchoring is a start, not a stall
  bool landed_ = false;      // a seek has landed: the next frame is its landing
  bool stopping_ = false;    // the host asked to end, or a signal came
  KeyRouter keys_;
  OnScreenDisplay osd_;
  std::string overlay_;
  FramePacer pacer_;
  DelayedFrames frames_;
  std::vector<std::int16_t> pending_samples_;
  WallNanos last_frame_ns_ = 0;
  WallNanos next_seek_look_ns_ = 0;          // when a quiet stretch next takes the input
  bool seeking_ = false;                     // the input is taken in a seek's quiet stretch
  std::vector<KeyRouter::Routed> deferred_;  // taken in it, for the landing frame
  std::uint64_t reanchors_ = 0;  // after stalls: a start (of the run, after a pause) is none
  WallNanos last_late_ns_ = 0;   // how long after its due time the latest frame went on
  WallNanos max_late_ns_ = 0;
};

}  // namespace zkv
