// The terminal host's loop, the window's in a terminal: at every frame start it waits for the
// wall clock (exact pacing), hands the frame's sound to the device, takes the bytes typed as
// keys, and draws the frame that is as old as the sound's latency, when it differs from the one
// drawn before.
#include "host/terminal/terminal_host.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/screenshot.h"
#include "host/pacing/frame_pacer.h"
#include "host/pacing/key_mapping.h"
#include "host/run/run_outputs.h"
#include "host/run/show_runner.h"
#include "host/sound/sdl_audio.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminal_session.h"

extern char** environ;

namespace zkv {

namespace {

using Clock = std::chrono::steady_clock;

WallNanos nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

class TerminalRunner final : public ShowRunner {
 public:
  TerminalRunner(const Options& options, RunOutputs& outputs, TerminalSession& session,
                 TerminalPicture& picture, SdlAudio& audio, std::vector<std::string>& messages)
      : ShowRunner(options, outputs, true),
        session_(session),
        picture_(picture),
        audio_(audio),
        messages_(messages),
        delay_frames_(
            static_cast<std::uint64_t>(std::lround(audio.latencySeconds() * show_frame_rate_hz))),
        recent_(delay_frames_ + 2) {
    placePicture();
  }

 protected:
  void onSamples(const std::vector<std::int16_t>& samples) override {
    pending_samples_.insert(pending_samples_.end(), samples.begin(), samples.end());
  }

  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override {
    recent_[frame % recent_.size()] = screen;
    if (frame >= delay_frames_) {
      shown_frame_ = frame - delay_frames_;
      shown_ = &recent_[shown_frame_ % recent_.size()];
    }
    const FramePacer::Due due = pacer_.due(cycle, nowNanos());
    if (!due.reanchored) {
      std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(due.wall_ns)));
    }
    audio_.play(pending_samples_, last_frame_ns_ == 0 ? 0 : (due.wall_ns - last_frame_ns_) * 1e-9);
    pending_samples_.clear();
    last_frame_ns_ = due.wall_ns;
    handleSoundEvents();
    handleKeys(cycle);
    if (session_.resized()) placePicture();
    session_.write(picture_.draw(*shown_));
  }

 private:
  void placePicture() { picture_.place(fitTerminalPicture(session_.size(), picture_.spareRows())); }

  // The sound device coming and going; SDL's audio delivers these without a display.
  void handleSoundEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_AUDIODEVICEADDED || event.type == SDL_AUDIODEVICEREMOVED) {
        audio_.handleEvent(event.adevice);
      }
    }
  }

  void handleKeys(Cycle cycle) {
    const std::string bytes = session_.readKeys();
    if (bytes.empty()) return;
    for (const KeyDown& key : terminalKeys(bytes)) {
      KeyResult result = mapKeyDown(key);
      // The clock has reached this cycle: the key goes down at the next one.
      if (result.show_key) machine().scheduleKey(cycle + 1, std::move(*result.show_key));
      // Fullscreen has no meaning in a terminal; the screenshot does.
      if (result.action == WindowAction::screenshot) screenshot();
    }
  }

  // The message waits until the terminal is back, where it can be read.
  void screenshot() {
    try {
      const std::string path = saveScreenshot(*shown_, shown_frame_, ".");
      messages_.push_back("screenshot saved as " +
                          std::filesystem::absolute(path).lexically_normal().string());
    } catch (const std::exception& e) {
      messages_.push_back(e.what());
    }
  }

  TerminalSession& session_;
  TerminalPicture& picture_;
  SdlAudio& audio_;
  std::vector<std::string>& messages_;
  FramePacer pacer_;
  std::uint64_t delay_frames_;
  // The frames not yet shown and the one on show.
  std::vector<Screen> recent_;
  Screen black_;
  const Screen* shown_ = &black_;
  std::uint64_t shown_frame_ = 0;
  std::vector<std::int16_t> pending_samples_;
  WallNanos last_frame_ns_ = 0;
};

// Prints what the run had to say once the terminal shows the normal screen again.
struct PrintAfterwards {
  std::vector<std::string> messages;
  ~PrintAfterwards() {
    for (const std::string& message : messages) {
      std::fprintf(stderr, "zuklombvrant: %s\n", message.c_str());
    }
  }
};

}  // namespace

void runTerminal(const Options& options) {
  if (!standardOutputIsTerminal()) {
    throw NoDisplayError("--terminal needs a terminal on standard output");
  }
  RunOutputs outputs(options);
  struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
  } sdl_quit;
  // SIGINT, SIGTERM and SIGHUP are the host's own (stop_signals.h), not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "ZU KLOMB VRANT");
  // Opened before the terminal is taken over, so that a warning stays readable on the screen.
  SdlAudio audio;
  TerminalPicture picture(options.terminal_graphics, environ);
  PrintAfterwards afterwards;
  {
    TerminalSession session;
    TerminalRunner runner(options, outputs, session, picture, audio, afterwards.messages);
    runner.run();
    audio.stop();
  }
  outputs.finish();
}

}  // namespace zkv
