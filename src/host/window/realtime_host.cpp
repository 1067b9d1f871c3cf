// The realtime host's loop. The show's flow of control runs the emulated clock and calls back at
// every frame start; there the host waits for the wall clock (or the display's refresh), hands
// the frame's sound to the device, takes the keys typed and the window's events, and shows the
// frame that is as old as the sound's latency, so that picture and sound stay together.
#include "host/window/realtime_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/screenshot.h"
#include "host/pacing/frame_pacer.h"
#include "host/pacing/key_mapping.h"
#include "host/pacing/on_screen_display.h"
#include "host/pacing/sync_choice.h"
#include "host/run/run_outputs.h"
#include "host/run/show_runner.h"
#include "host/run/stop_signals.h"
#include "host/sound/sdl_audio.h"
#include "host/window/sdl_keys.h"
#include "host/window/sdl_window.h"

namespace zkv {

namespace {

using Clock = std::chrono::steady_clock;

WallNanos nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void sleepUntil(WallNanos wall_ns) {
  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(wall_ns)));
}

class RealtimeRunner final : public ShowRunner {
 public:
  RealtimeRunner(const Options& options, RunOutputs& outputs, SdlWindow& window, SdlAudio& audio,
                 SyncPlan plan)
      : ShowRunner(options, outputs, true, true),
        pacing_report_(options.pacing_report),
        window_(window),
        audio_(audio),
        plan_(plan),
        delay_frames_(delayFramesFor(audio.latencySeconds())),
        recent_(delay_frames_ + 2) {}

 protected:
  void onSamples(const std::vector<std::int16_t>& samples) override {
    pending_samples_.insert(pending_samples_.end(), samples.begin(), samples.end());
  }

  void onSeeked(Cycle) override { landed_ = true; }

  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override {
    recent_[frame % recent_.size()] = screen;
    followLatency(frame);
    if (landed_) {
      // A seek: the picture holds the landing frame until the sound's latency has passed.
      landed_ = false;
      hold_from_ = frame;
      restartPacing();
      osd_.show(statusLine(), nowNanos());
    }
    window_.setTitle(sceneName().empty() ? "ZU KLOMB VRANT"
                                         : "ZU KLOMB VRANT \xC2\xB7 " + sceneName());
    if (player().paused) {
      pending_samples_.clear();
      waitWhilePaused(frame);
      return;
    }
    // The frame as old as the sound's latency; before there is one, the black screen (or the
    // frame a seek or a pause left on show). It is drawn now and presented at its time. After
    // the latency grows the picture holds until it is that far behind again, rather than
    // going back.
    if (hold_from_ && frame < *hold_from_ + delay_frames_) {
      shown_frame_ = *hold_from_;
      shown_ = &recent_[shown_frame_ % recent_.size()];
    } else if (frame >= delay_frames_ &&
               (shown_ == &black_ || frame - delay_frames_ >= shown_frame_)) {
      shown_frame_ = frame - delay_frames_;
      shown_ = &recent_[shown_frame_ % recent_.size()];
    }
    // Faster than 1x, only every so many frames is shown (and waited for).
    const int halves = player().speedHalves();
    const std::uint64_t every = halves > 2 ? static_cast<std::uint64_t>(halves / 2) : 1;
    if (frame % every == 0) {
      updateOverlay();
      window_.draw(*shown_);
      const WallNanos now_ns = plan_.display ? waitForRefreshes() : waitForWallClock(cycle);
      playSound(now_ns);
      handleEvents();
      if (!plan_.display) window_.present();
    } else {
      handleEvents();
    }
    // Paused now: it stops at this frame, the one on show.
    if (player().paused && !moving()) waitWhilePaused(frame);
  }

 private:
  static std::uint64_t delayFramesFor(double latency_s) {
    return static_cast<std::uint64_t>(std::lround(latency_s * show_frame_rate_hz));
  }

  // The sound device can reopen with another latency (another device, another block size):
  // the picture's delay follows it, and the frames kept grow to cover it.
  void followLatency(std::uint64_t frame) {
    const std::uint64_t delay = delayFramesFor(audio_.latencySeconds());
    if (delay == delay_frames_) return;
    delay_frames_ = delay;
    if (recent_.size() >= delay + 2) return;
    std::vector<Screen> grown(delay + 2);
    const std::uint64_t held = std::min<std::uint64_t>(recent_.size(), frame + 1);
    for (std::uint64_t k = frame + 1 - held; k <= frame; ++k)
      grown[k % grown.size()] = recent_[k % recent_.size()];
    recent_ = std::move(grown);
    if (shown_ != &black_) shown_ = &recent_[shown_frame_ % recent_.size()];
  }

  // The sound of the frames since the last one shown: at 1x as the volume says, else silence
  // lasting as long as those frames take on the wall clock.
  void playSound(WallNanos now_ns) {
    const PlayerState& state = player();
    if (!state.audible()) {
      const std::size_t wall_samples =
          pending_samples_.size() * 2 / static_cast<std::size_t>(state.speedHalves());
      pending_samples_.assign(wall_samples, 0);
    } else if (state.volume_percent != 100) {
      for (std::int16_t& sample : pending_samples_) {
        sample = static_cast<std::int16_t>(sample * state.volume_percent / 100);
      }
    }
    audio_.play(pending_samples_, last_frame_ns_ == 0 ? 0 : (now_ns - last_frame_ns_) * 1e-9);
    pending_samples_.clear();
    last_frame_ns_ = now_ns;
  }

  // The pacing starts afresh (after a pause, a seek, a change of speed): the next frame is due
  // at once.
  void restartPacing() {
    pacer_ = FramePacer{};
    fresh_pacer_ = true;
  }

  // Paused: the frame that has just started stays on show, the sound stops (the device's queue
  // runs out), and the window's events are taken until the pause ends, a step or a seek is
  // asked for, or the run is to end.
  void waitWhilePaused(std::uint64_t frame) {
    shown_frame_ = frame;
    shown_ = &recent_[frame % recent_.size()];
    updateOverlay();
    window_.draw(*shown_);
    window_.present();
    while (player().paused && !moving() && !stopping_) {
      sleepUntil(nowNanos() + 10'000'000);
      handleEvents();
      if (updateOverlay()) window_.redraw(*shown_);
      window_.present();
    }
    // Playing on: the paused frame holds until the sound catches up with it.
    hold_from_ = frame;
    restartPacing();
    last_frame_ns_ = 0;
  }

  // Puts the on-screen display's line (or none) on the window; true if it changed.
  bool updateOverlay() {
    osd_.update(statusLine());
    const std::string& text = osd_.text(nowNanos());
    const bool changed = text != overlay_;
    overlay_ = text;
    window_.setOverlay(text);
    return changed;
  }

  // Sleeps until the frame's cycle is due on the wall clock (exact pacing), at the player's
  // speed.
  WallNanos waitForWallClock(Cycle cycle) {
    const FramePacer::Due due = pacer_.due(cycle, nowNanos(), player().speedHalves());
    if (due.reanchored) {
      if (!fresh_pacer_) ++reanchors_;
      fresh_pacer_ = false;
    } else {
      sleepUntil(due.wall_ns);
    }
    last_late_ns_ = nowNanos() - due.wall_ns;
    max_late_ns_ = std::max(max_late_ns_, last_late_ns_);
    return due.wall_ns;
  }

 public:
  // For soak runs (ZKV_PACING_REPORT set): how often the clock had to re-anchor after a stall,
  // the one thing that moves emulated time off the wall clock.
  ~RealtimeRunner() override {
    if (pacing_report_) {
      std::fprintf(stderr,
                   "zuklombvrant: pacing: %llu re-anchors after the start; the last frame came "
                   "%.3f ms after its time (at most %.3f ms)\n",
                   static_cast<unsigned long long>(reanchors_ > 0 ? reanchors_ - 1 : 0),
                   static_cast<double>(last_late_ns_) * 1e-6,
                   static_cast<double>(max_late_ns_) * 1e-6);
    }
  }

 private:
  // Presents the frame on its refreshes, each present waiting for one (display pacing). Should
  // presents stop waiting (a hidden window on some desktops), the wall clock stands in.
  WallNanos waitForRefreshes() {
    window_.presentOnRefreshes(plan_.refreshes_per_frame);
    WallNanos now_ns = nowNanos();
    const WallNanos frame_ns = nanosForCycles(frame_cycles);
    if (last_frame_ns_ != 0 && now_ns - last_frame_ns_ < frame_ns / 2) {
      sleepUntil(last_frame_ns_ + frame_ns);
      now_ns = nowNanos();
    }
    return now_ns;
  }

  void stop() {
    machine().requestStop();
    stopping_ = true;
  }

  void route(KeyRouter::Routed routed) {
    // The clock has reached this frame's cycle: the keys go down at the next one.
    for (KeyPress& key : routed.show_keys) {
      // Ctrl+C ends the show even when paused: play resumes so that the show reads it.
      const bool ctrl_c = key.kind == KeyPress::Kind::character && key.code == 3;
      if (ctrl_c && player().paused) control(PlayerCommand::pause);
      typeKey(std::move(key));
    }
    if (routed.action == WindowAction::toggle_fullscreen) window_.toggleFullscreen();
    if (routed.action == WindowAction::screenshot) screenshot();
    if (routed.action == WindowAction::player) {
      const int halves = player().speedHalves();
      const bool was_paused = player().paused;
      control(routed.command);
      if (player().speedHalves() != halves) restartPacing();
      if (player().paused && !was_paused) {
        // Paused: the frame that has started is on show at once (what F12 saves, where seeks
        // and steps count from).
        shown_frame_ = frameNumber();
        shown_ = &recent_[shown_frame_ % recent_.size()];
      }
      osd_.show(statusLine(), nowNanos());
    }
  }

  // Takes the window's events; after a step or a seek the rest wait for it to land (an F12
  // right after a seek saves the frame it lands on).
  void handleEvents() {
    SDL_Event event;
    while (!moving() && SDL_PollEvent(&event) != 0) {
      if (stopSignalled()) stop();
      switch (event.type) {
        case SDL_QUIT:
          stop();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            stop();
          } else {
            window_.handleEvent(event.window);
          }
          break;
        case SDL_KEYDOWN:
          route(keys_.keyDown(toKeyDown(event.key)));
          break;
        case SDL_KEYUP:
          route(keys_.keyUp(toKeyDown(event.key)));
          break;
        case SDL_AUDIODEVICEADDED:
        case SDL_AUDIODEVICEREMOVED:
          audio_.handleEvent(event.adevice);
          break;
        default:
          break;
      }
    }
  }

  void screenshot() {
    try {
      const std::string path = saveScreenshot(*shown_, shown_frame_, ".");
      std::fprintf(stderr, "zuklombvrant: screenshot saved as %s\n",
                   std::filesystem::absolute(path).lexically_normal().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    }
  }

  bool pacing_report_;
  bool fresh_pacer_ = true;                 // the next anchoring is a start, not a stall
  bool landed_ = false;                     // a seek has landed: the next frame is its landing
  bool stopping_ = false;                   // the window was closed or a signal came
  std::optional<std::uint64_t> hold_from_;  // the frame that holds after a seek or a pause
  KeyRouter keys_;
  OnScreenDisplay osd_;
  std::string overlay_;
  SdlWindow& window_;
  SdlAudio& audio_;
  SyncPlan plan_;
  FramePacer pacer_;
  std::uint64_t delay_frames_;
  // The frames not yet shown and the one on show.
  std::vector<Screen> recent_;
  Screen black_;
  const Screen* shown_ = &black_;
  std::uint64_t shown_frame_ = 0;
  std::vector<std::int16_t> pending_samples_;
  WallNanos last_frame_ns_ = 0;
  std::uint64_t reanchors_ = 0;  // the first anchoring included
  WallNanos last_late_ns_ = 0;   // how long after its due time the latest frame went on
  WallNanos max_late_ns_ = 0;
};

}  // namespace

void runRealtime(const Options& options) {
  RunOutputs outputs(options);
  // Whatever SDL started beside the window and the sound goes when the run is over.
  struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
  } sdl_quit;
  // SIGINT and SIGTERM are the host's own (stop_signals.h), not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "ZU KLOMB VRANT");
  SdlWindow window(options.fullscreen, options.scale);
  const SyncPlan plan = window.setUpPacing(options.sync);
  if (!plan.warning.empty()) std::fprintf(stderr, "zuklombvrant: %s\n", plan.warning.c_str());
  window.draw(Screen{});
  window.present();
  SdlAudio audio;
  {
    RealtimeRunner runner(options, outputs, window, audio, plan);
    runner.run();
  }
  audio.stop();
  outputs.finish();
}

}  // namespace zkv
