// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host: the shared realtime loop (host/realtime) in a terminal, the same player as
// the window. At every frame the bytes typed are read as keys and routed as the window routes
// its key events; the frame on show, with the on-screen display's line, is drawn when it differs
// from the one drawn before.
#include "host/terminal/terminal_host.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/realtime/realtime_runner.h"
#include "host/run/run_outputs.h"
#include "host/sdl/sdl_handles.h"
#include "host/sound/sdl_audio.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminal_session.h"

extern char** environ;

namespace zkv {

namespace {

// A terminal sends no key-up: a held Alt+F arrives again and again (after the keyboard's repeat
// delay, at most about 660 ms, then some 30 times a second), and fast forward ends once it has
// stopped arriving for this long.
constexpr WallNanos fast_forward_release_ns = 700'000'000;

class TerminalRunner final : public RealtimeRunner {
 public:
  TerminalRunner(const Options& options, RunOutputs& outputs, TerminalSession& session,
                 TerminalPicture& picture, SdlAudio& audio, std::vector<std::string>& messages)
      : RealtimeRunner(options, outputs, audio.latencySeconds(), 0),
        session_(session),
        picture_(picture),
        audio_(audio),
        messages_(messages) {
    placePicture();
  }

  ~TerminalRunner() override {
    const std::string report = pacingReport();
    if (!report.empty()) messages_.push_back(report);
  }

 private:
  void placePicture() { picture_.place(fitTerminalPicture(session_.size(), picture_.spareRows())); }

  // Kept until the present, which writes what changed; a resize in between draws it all anew.
  void drawPicture(const Screen& screen, const std::string& overlay) override {
    screen_ = screen;
    overlay_ = overlay;
  }

  void presentPicture() override {
    if (session_.resized()) placePicture();
    session_.write(picture_.draw(screen_, overlay_));
  }

  // The message waits until the terminal is back, where it can be read.
  void report(const std::string& message) override { messages_.push_back(message); }

  double soundLatencySeconds() const override { return audio_.latencySeconds(); }
  void playSound(const std::vector<std::int16_t>& samples, double elapsed_s) override {
    audio_.play(samples, elapsed_s);
  }

  void takeInput() override {
    handleSoundEvents();
    const WallNanos now_ns = wallNowNanos();
    for (const KeyDown& key : terminalKeys(session_.readKeys())) typed_.push_back(key);
    // After a step or a seek the rest wait for it to land, as in the window.
    while (!typed_.empty() && !moving()) {
      KeyRouter::Routed routed = keyRouter().keyDown(typed_.front());
      typed_.pop_front();
      if (routed.action == WindowAction::player &&
          routed.command == PlayerCommand::fast_forward_on) {
        fast_forward_ns_ = now_ns;
      }
      routeKeys(std::move(routed));
    }
    if (fast_forward_ns_ && now_ns - *fast_forward_ns_ >= fast_forward_release_ns) {
      fast_forward_ns_.reset();
      KeyDown f;
      f.key = HostKey::character;
      f.character = 'f';
      f.alt = true;
      routeKeys(keyRouter().keyUp(f));
    }
  }

  // The sound device coming and going; SDL's audio delivers these without a display.
  void handleSoundEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_AUDIODEVICEADDED || event.type == SDL_AUDIODEVICEREMOVED) {
        audio_.handleEvent(event.adevice);
      }
    }
  }

  TerminalSession& session_;
  TerminalPicture& picture_;
  SdlAudio& audio_;
  std::vector<std::string>& messages_;
  Screen screen_;        // the picture to present next
  std::string overlay_;  // and the on-screen display's line over it
  std::deque<KeyDown> typed_;
  std::optional<WallNanos> fast_forward_ns_;  // when the latest Alt+F of a held one arrived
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
  const SdlSession sdl;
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
