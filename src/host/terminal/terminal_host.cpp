// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host: the shared realtime loop (host/realtime) in a terminal, the same player as
// the window. At every frame the bytes typed are read as keys and routed as the window routes
// its key events; the frame on show, with the on-screen display's line, is drawn when it differs
// from the one drawn before.
#include "host/terminal/terminal_host.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/input/key_mapping.h"
#include "host/realtime/realtime_runner.h"
#include "host/run/run_outputs.h"
#include "host/sdl/sdl_handles.h"
#include "host/sound/sdl_audio.h"
#include "host/terminal/terminal_drawing.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminal_process.h"
#include "host/terminal/terminal_query.h"
#include "host/terminal/terminal_session.h"

namespace zkv {

namespace {

// A terminal sends no key-up: a held Alt+F arrives again and again (after the keyboard's repeat
// delay, at most about 660 ms, then some 30 times a second), and fast forward ends once it has
// stopped arriving for this long.
constexpr WallNanos fast_forward_release_ns = 700'000'000;
// While frames are skipped, the note that says so comes back this often.
constexpr WallNanos slow_note_every_ns = 20'000'000'000;
// How far the picture on the terminal may fall behind the frame sent before the next one
// waits: a link's round trip, and a frame or two.
constexpr WallNanos in_flight_ns = 300'000'000;
// A terminal that has not answered for this long answers no more (or the link is slower than
// any frame), and is no longer asked.
constexpr WallNanos status_give_up_ns = 5'000'000'000;
// At the end, how long the answers still owed are waited for.
constexpr int last_answers_timeout_ms = 300;

class TerminalRunner final : public RealtimeRunner {
 public:
  // answers: the terminal answered the start's query, so it answers status requests too.
  TerminalRunner(const ShowPlan& plan, const RealtimeSettings& realtime, RunOutputs& outputs,
                 TerminalSession& session, TerminalPicture& picture, SdlAudio& audio,
                 std::vector<std::string>& messages, bool answers)
      : RealtimeRunner(plan, realtime, outputs, audio.latencySeconds(), 0),
        session_(session),
        picture_(picture),
        audio_(audio),
        messages_(messages),
        asks_status_(answers) {
    placePicture();
  }

  ~TerminalRunner() override {
    // The answers still to come are read here, not left for the shell to read after the run.
    const std::size_t owed = asked_ns_.size() - (session_.backlogged() ? 1 : 0);
    if (asks_status_ && owed > 0) {
      session_.ask({}, last_answers_timeout_ms, [owed](std::string_view bytes) {
        TerminalKeyReader reader;
        reader.read(bytes, 0);
        return static_cast<std::size_t>(reader.takeStatusAnswers()) >= owed;
      });
    }
    const std::string report = pacingReport();
    if (!report.empty()) messages_.push_back(report);
    // For the one at the terminal: a log gets no line that says nothing went wrong.
    if (standardErrorIsTerminal()) messages_.push_back(stopReport());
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
    // A terminal that has not taken the frame before (a slow link) skips this one: the next
    // frame drawn is the newest picture, so the picture keeps the show's time.
    if (session_.backlogged() || terminalBehind()) {
      frameNotTaken();
      const WallNanos now_ns = wallNowNanos();
      if (!slow_noted_ns_ || now_ns - *slow_noted_ns_ >= slow_note_every_ns) {
        showNote("skipping frames: the terminal is slow");
        slow_noted_ns_ = now_ns;
      }
      return;
    }
    std::string bytes = picture_.draw(screen_, overlay_);
    if (asks_status_ && !bytes.empty()) {
      // Each frame asks for the terminal's status behind it: its answer says the frame is on
      // show at the far end of any link, past every buffer on the way.
      bytes += TerminalKeyReader::status_request;
      asked_ns_.push_back(wallNowNanos());
    }
    session_.write(bytes);
  }

  // Whether the oldest frame the terminal has not answered for is too old for another to follow
  // it: the link's buffers hold that much of the picture's time already.
  bool terminalBehind() {
    if (!asks_status_ || asked_ns_.empty()) return false;
    const WallNanos waited_ns = wallNowNanos() - asked_ns_.front();
    if (waited_ns >= status_give_up_ns) {
      // A terminal that stopped answering: the link's own back-pressure is all there is.
      asks_status_ = false;
      asked_ns_.clear();
      return false;
    }
    return waited_ns >= in_flight_ns;
  }

  std::size_t statusColumns() const override { return picture_.overlayColumns(); }

  // The message waits until the terminal is back, where it can be read.
  void report(const std::string& message) override { messages_.push_back(message); }

  double soundLatencySeconds() const override { return audio_.latencySeconds(); }
  void playSound(const std::vector<std::int16_t>& samples, double elapsed_s) override {
    audio_.play(samples, elapsed_s);
  }

  void takeInput() override {
    handleSoundEvents();
    if (session_.takenBackAfterStop()) redrawAfterStop();
    // The terminal gone (EIO, the end of its input) is a hang-up, SIGHUP or not.
    if (session_.gone()) stop();
    const WallNanos now_ns = wallNowNanos();
    for (const HostKeyEvent& key : key_reader_.read(session_.readKeys(), now_ns))
      typed_.push_back(key);
    for (int answers = key_reader_.takeStatusAnswers(); answers > 0 && !asked_ns_.empty();
         --answers) {
      asked_ns_.pop_front();
    }
    // After a step or a seek the rest wait for it to land, as in the window.
    while (!typed_.empty() && !player().moving()) {
      const HostKeyEvent key = typed_.front();
      typed_.pop_front();
      if (key.key == HostKey::character && key.character == 'z' && key.ctrl && !key.alt &&
          session_.suspendable()) {
        // Ctrl+Z suspends the player as it would any program in a terminal (the window keeps it
        // as the show's key, and so does the Windows console, which has no job control).
        session_.suspend();
        if (session_.takenBackAfterStop()) redrawAfterStop();
        continue;
      }
      KeyRouter::Routed routed = keyRouter().keyDown(key);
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

  // Back from a stop: the whole picture anew, over whatever the shell wrote meanwhile.
  void redrawAfterStop() {
    placePicture();
    asked_ns_.clear();  // what was asked before the stop was answered meanwhile, or dropped
    noteEvent("redrawn");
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
  TerminalKeyReader key_reader_;
  std::deque<HostKeyEvent> typed_;
  std::optional<WallNanos> slow_noted_ns_;    // when the note on skipped frames was shown last
  bool asks_status_;                          // each frame asks for the terminal's status
  std::deque<WallNanos> asked_ns_;            // when the frames not answered for yet were sent
  std::optional<WallNanos> fast_forward_ns_;  // when the latest Alt+F of a held one arrived
};

// How long the terminal has to answer the query; a terminal that answers nothing costs this
// once, at the start.
constexpr int query_timeout_ms = 500;

// The picture goes to standard output: an output written there too (--trace -, --wav -,
// /dev/stdout, the terminal's own device) would be drawn into it.
void refuseOutputsOnTheTerminal(const OutputRequest& request) {
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--trace", request.trace_path},
        {"--wav", request.wav_path},
        {"--record", request.record_path}}) {
    if (writesToTerminal(path)) {
      throw UsageError(std::string(option) + " " + quotedName(path) +
                       " would write into the terminal's picture; give it a file");
    }
  }
}

// A graphics protocol asked for that this build cannot draw (the Windows build: symbols only).
void refuseGraphicsNotInBuild(TerminalGraphics graphics) {
  for (const auto& [forced, mode, name] :
       {std::tuple{TerminalGraphics::sixel, TerminalPictureMode::sixel, "sixel"},
        {TerminalGraphics::kitty, TerminalPictureMode::kitty, "kitty"},
        {TerminalGraphics::iterm, TerminalPictureMode::iterm, "iterm"}}) {
    if (graphics == forced && !TerminalDrawing::draws(mode)) {
      throw UsageError(std::string("--terminal-graphics ") + name +
                       " is not in this build: use symbols or blocks");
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
  refuseGraphicsNotInBuild(graphics);
  if (const std::string unfit = standardOutputUnfit(); !unfit.empty()) {
    throw NoDisplayError("--terminal needs " + unfit);
  }
  refuseOutputsOnTheTerminal(request);
  char** environment = processEnvironment();
  const TerminalFacts facts = readTerminalFacts(
      [](const char* name) -> const char* { return std::getenv(name); }, environment);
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
    TerminalPicture picture(chooseTerminalKind(facts, reading.answers, graphics), environment);
    TerminalRunner runner(plan, realtime, outputs, session, picture, audio, afterwards.messages,
                          reading.answers.answered && session.pacedByAnswers());
    runner.run();
    audio.stop();
  }
  outputs.finish();
}

}  // namespace zkv
