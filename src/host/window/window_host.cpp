// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime host: the shared realtime loop (host/realtime) in a window, with SDL's event
// loop, the window's presenter and title, and the sound device.
#include "host/window/window_host.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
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
  WindowRunner(const Options& options, RunOutputs& outputs, SdlWindow& window, SdlAudio& audio,
               const SyncPlan& plan)
      : RealtimeRunner(options, outputs, audio.latencySeconds(),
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

  // Takes the window's events; after a step or a seek the rest wait for it to land (an F12
  // right after a seek saves the frame it lands on).
  void takeInput() override {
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
  }

  SdlWindow& window_;
  SdlAudio& audio_;
};

}  // namespace

void runWindow(const Options& options) {
  RunOutputs outputs(options);
  const SdlSession sdl;
  SdlWindow window(options.fullscreen, options.scale);
  const SyncPlan plan = window.setUpPacing(options.sync);
  if (!plan.warning.empty()) std::fprintf(stderr, "zuklombvrant: %s\n", plan.warning.c_str());
  window.draw(Screen{});
  window.present();
  SdlAudio audio;
  {
    WindowRunner runner(options, outputs, window, audio, plan);
    runner.run();
  }
  audio.stop();
  outputs.finish();
}

}  // namespace zkv
