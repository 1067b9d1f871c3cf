// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime host: the shared realtime loop (host/realtime) in a window, with SDL's event
// loop, the window's presenter and title, and the sound device.
#include "host/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/realtime/realtime_runner.h"
#include "host/run/run_outputs.h"
#include "host/run/stop_signals.h"
#include "host/sdl/sdl_handles.h"
#include "host/sound/sdl_audio.h"
#include "host/sync/sync_choice.h"
#include "host/window/sdl_keys.h"
#include "host/window/sdl_window.h"

namespace zkv {

namespace {

// The window's part of the realtime loop: SDL's events, the presenter, the title, the sound.
class WindowRunner final : public RealtimeRunner {
 public:
  WindowRunner(const ShowPlan& show, const RealtimeSettings& realtime, RunOutputs& outputs,
               SdlWindow& window, SdlAudio& audio, const SyncPlan& plan)
      : RealtimeRunner(show, realtime, outputs, audio.latencySeconds(),
                       plan.display ? plan.refreshes_per_frame : 0),
        window_(window),
        audio_(audio) {}

  ~WindowRunner() override {
    const std::string report = pacingReport();
    if (!report.empty()) std::fprintf(stderr, "zuklombvrant: %s\n", report.c_str());
  }

 private:
  void drawPicture(const Screen& screen, const std::string& overlay) override {
    window_.setOverlay(overlay);
    window_.draw(screen);
  }
  void presentPicture() override { window_.present(); }
  void presentOnRefreshes(int refreshes) override { window_.presentOnRefreshes(refreshes); }
  void setTitle(const std::string& title) override { window_.setTitle(title); }
  void toggleFullscreen() override { window_.toggleFullscreen(); }
  void report(const std::string& message) override {
    std::fprintf(stderr, "zuklombvrant: %s\n", message.c_str());
  }
  double soundLatencySeconds() const override { return audio_.latencySeconds(); }
  void playSound(const std::vector<std::int16_t>& samples, double elapsed_s) override {
    audio_.play(samples, elapsed_s);
  }

  // Paused: sleeps on the window's events. A stop signal does not wake SDL's wait, so it waits
  // 100 ms at most: a signal ends a paused run within that.
  void waitForInput(WallNanos until_ns) override {
    constexpr WallNanos longest_wait_ns = 100'000'000;
    const WallNanos wait_ns = std::clamp<WallNanos>(until_ns - clock().now(), 0, longest_wait_ns);
    window_.waitForEvent(static_cast<int>((wait_ns + 999'999) / 1'000'000));
  }

  // Takes the window's events; after a step or a seek the rest wait for it to land (an F12
  // right after a seek saves the frame it lands on).
  void takeInput() override {
    SDL_Event event;
    while (!player().moving() && SDL_PollEvent(&event) != 0) {
      if (stopSignalled()) stop();
      switch (event.type) {
        case SDL_QUIT:  // also how SDL says that a Wayland compositor went away
          stop();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            stop();
          } else {
            window_.handleEvent(event.window);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
              noteEvent("resized " + std::to_string(event.window.data1) + ' ' +
                        std::to_string(event.window.data2));
            }
          }
          break;
        case SDL_KEYDOWN:
          routeKeys(keyRouter().keyDown(toKeyDown(event.key)));
          break;
        case SDL_KEYUP:
          routeKeys(keyRouter().keyUp(toKeyDown(event.key)));
          break;
        case SDL_AUDIODEVICEADDED:
        case SDL_AUDIODEVICEREMOVED:
          audio_.handleEvent(event.adevice);
          break;
        default:
          break;
      }
    }
    // The display gone is a hang-up: the run ends at the cycle reached, its outputs whole.
    if (window_.displayLost()) stop();
  }

  SdlWindow& window_;
  SdlAudio& audio_;
};

// The display has gone and the run has ended (`failure` empty) or failed. What is left after
// the outputs is SDL's closing of the window and of its display connections, which waits for
// replies from a server that has gone (for ever, in XIfEvent) or lets Xlib end the process with
// exit 1; so the process ends here, as a hang-up ends it: the outputs finished (or, after a
// failure, removed as every failed run's are), the line saying why, exit 0 (1 after a failure).
[[noreturn]] void endAfterDisplayLoss(std::optional<RunOutputs>& outputs, std::string failure) {
  if (failure.empty()) {
    try {
      outputs->finish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  outputs.reset();  // an unfinished run's files go with it
  if (failure.empty()) {
    std::fputs("zuklombvrant: the display went away; the run ended there\n", stderr);
  } else {
    std::fprintf(stderr, "zuklombvrant: %s\n", failure.c_str());
  }
  const bool flushed = std::fflush(stdout) == 0 && std::fflush(stderr) == 0 && !std::ferror(stderr);
  std::_Exit(failure.empty() && flushed ? 0 : 1);
}

}  // namespace

void runWindow(const ShowPlan& show, const OutputRequest& request, const RealtimeSettings& realtime,
               const WindowSettings& settings) {
  // In an optional so that, once the display has gone, it can be let go before the process ends.
  std::optional<RunOutputs> outputs(std::in_place, request, show.stop_cycle);
  const SdlSession sdl;
  SdlWindow window(settings.fullscreen, settings.scale);
  const SyncPlan plan = window.setUpPacing(settings.sync);
  if (!plan.warning.empty()) std::fprintf(stderr, "zuklombvrant: %s\n", plan.warning.c_str());
  window.draw(Screen{});
  window.present();
  SdlAudio audio;
  try {
    WindowRunner runner(show, realtime, *outputs, window, audio, plan);
    runner.run();
  } catch (const std::exception& e) {
    if (window.displayLost()) endAfterDisplayLoss(outputs, e.what());
    throw;
  }
  audio.stop();
  if (window.displayLost()) endAfterDisplayLoss(outputs, {});
  outputs->finish();
}

}  // namespace zkv
