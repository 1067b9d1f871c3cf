// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host: the shared realtime loop (host/realtime) in a terminal, the same player as
// the window. At every frame the bytes typed are read as keys and routed as the window routes
// its key events; the frame on show, with the on-screen display's line, is drawn when it differs
// from the one drawn before.
#include "host/terminal/terminal_host.h"

#include <SDL.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/input/key_mapping.h"
#include "host/realtime/realtime_runner.h"
#include "host/run/run_outputs.h"
#include "host/sdl/sdl_handles.h"
#include "host/sound/sdl_audio.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminal_query.h"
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
  TerminalRunner(const ShowPlan& plan, const RealtimeSettings& realtime, RunOutputs& outputs,
                 TerminalSession& session, TerminalPicture& picture, SdlAudio& audio,
                 std::vector<std::string>& messages)
      : RealtimeRunner(plan, realtime, outputs, audio.latencySeconds(), 0),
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
  void placePicture() {
    const TerminalSize size = session_.size();
    const int cell_width_px =
        size.width_px >= size.cols && size.cols > 0 ? size.width_px / size.cols : 10;
    picture_.place(fitTerminalPicture(size, picture_.spareRows(), picture_.maxCols(cell_width_px)));
  }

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
    // The terminal gone (EIO, the end of its input) is a hang-up, SIGHUP or not.
    if (session_.gone()) stop();
    const WallNanos now_ns = wallNowNanos();
    for (const HostKeyEvent& key : terminalKeys(session_.readKeys())) typed_.push_back(key);
    // After a step or a seek the rest wait for it to land, as in the window.
    while (!typed_.empty() && !player().moving()) {
      KeyRouter::Routed routed = keyRouter().keyDown(typed_.front());
      typed_.pop_front();
      if (routed.action == HostAction::player && routed.command == PlayerCommand::fast_forward_on) {
        fast_forward_ns_ = now_ns;
      }
      routeKeys(std::move(routed));
    }
    if (fast_forward_ns_ && now_ns - *fast_forward_ns_ >= fast_forward_release_ns) {
      fast_forward_ns_.reset();
      HostKeyEvent f;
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
  std::deque<HostKeyEvent> typed_;
  std::optional<WallNanos> fast_forward_ns_;  // when the latest Alt+F of a held one arrived
};

// How long the terminal has to answer the query; a terminal that answers nothing costs this
// once, at the start.
constexpr int query_timeout_ms = 500;

// The picture goes to standard output: an output written there too (--trace -, --wav -,
// /dev/stdout, the terminal's own device) would be drawn into it.
void refuseOutputsOnTheTerminal(const OutputRequest& request) {
  struct stat terminal {};
  if (fstat(STDOUT_FILENO, &terminal) != 0) return;
  const auto onTerminal = [&](const std::string& path) {
    if (path.empty()) return false;
    if (path == "-") return true;
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return false;
    // The terminal's own device under any name, or /dev/tty, the controlling terminal.
    return target.st_rdev == terminal.st_rdev || target.st_rdev == makedev(5, 0);
  };
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--trace", request.trace_path},
        {"--wav", request.wav_path},
        {"--record", request.record_path}}) {
    if (onTerminal(path)) {
      throw UsageError(std::string(option) + " " + quotedName(path) +
                       " would write into the terminal's picture; give it a file");
    }
  }
}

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

void runTerminal(const ShowPlan& plan, const OutputRequest& request,
                 const RealtimeSettings& realtime, TerminalGraphics graphics, const char* notice) {
  if (!standardOutputIsTerminal()) {
    throw NoDisplayError("--terminal needs a terminal on standard output");
  }
  refuseOutputsOnTheTerminal(request);
  const TerminalFacts facts =
      readTerminalFacts([](const char* name) -> const char* { return std::getenv(name); }, environ);
  if (const std::string refusal = terminalRefusal(facts); !refusal.empty()) {
    throw NoDisplayError("--terminal needs " + refusal);
  }
  if (notice != nullptr) std::fprintf(stderr, "zuklombvrant: %s\n", notice);
  RunOutputs outputs(request, plan.stop_cycle);
  const SdlSession sdl;
  // Opened before the terminal is taken over, so that a warning stays readable on the screen.
  SdlAudio audio;
  PrintAfterwards afterwards;
  {
    TerminalSession session;
    // The terminal asked what it is, before the environment is believed.
    const QueryReading reading = readQueryAnswers(
        session.ask(terminalQuery(mayAskKitty(facts)), query_timeout_ms,
                    [](std::string_view bytes) { return readQueryAnswers(bytes).complete; }));
    session.putBack(reading.rest);
    session.setCellSize(reading.answers.cell_width_px, reading.answers.cell_height_px);
    TerminalPicture picture(chooseTerminalKind(facts, reading.answers, graphics), environ);
    TerminalRunner runner(plan, realtime, outputs, session, picture, audio, afterwards.messages);
    runner.run();
    audio.stop();
  }
  outputs.finish();
}

}  // namespace zkv
