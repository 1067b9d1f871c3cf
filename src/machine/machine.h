// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated machine: its clock and every service the show calls. Each service acts at the
// instant it is called and then moves the clock on by its cost from the cost table; waits move
// the clock straight to the next cycle at which their condition can change. Whenever the clock
// moves, what the reference machine did in interrupts happens in cycle order: music ticks,
// system clock ticks, key arrivals, frame starts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cost_table.h"
#include "machine/keyboard.h"
#include "machine/machine_observer.h"
#include "machine/music_player.h"
#include "machine/numbers.h"
#include "machine/screen.h"
#include "machine/speaker.h"
#include "machine/state_archive.h"
#include "machine/text_screen.h"
#include "machine/timing.h"

namespace zkv {

// Thrown by the exit to unwind the show to its host; only hosts and tests catch it.
struct ShowExit {};

// Who draws from the random generator, for the trace.
enum class RndBy { crowd, runner, tune };

struct MachineOptions {
  CostTable costs = reference_costs;
  bool speaker_filter = true;
  // Where the clock starts; tests move it to put a tick where they want one.
  Cycle start_cycle = 0;
};

class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- Screen services ---------------------------------------------------------------------
  // The 320x200 four-colour screen, all colour 0, cursor at row 1, column 1. Start-up only.
  void setGraphicsMode();
  // Every pixel colour 0, cursor to row 1, column 1. Costs clear_screen.
  void clearScreen();
  // Solid line, both ends included, clipped. Costs draw_call + draw_point per point plotted.
  void drawLine(float x1, float y1, float x2, float y2, std::int16_t colour);
  // Filled rectangle, corners in any order, clipped. Costs draw_call + a quarter per pixel.
  void fillBox(float x1, float y1, float x2, float y2, std::int16_t colour);
  // A head: the aspect-corrected midpoint ellipse. Costs draw_call + draw_point per point.
  void drawCircle(float cx, float cy, float radius, std::int16_t colour);
  // Returns at once in a retrace, else at the start of the next one. Costs only its wait.
  void waitRetrace();
  // Returns at once outside a retrace, else at its end. Costs only its wait.
  void waitRetraceEnd();
  bool retraceStatus() const { return cycle_ % frame_cycles < retrace_cycles; }

  // --- Text services -----------------------------------------------------------------------
  // Moves the text cursor; draws nothing. Costs set_cursor.
  void setCursor(int row, int column);
  // Draws text at the cursor, then a line end if asked. Costs print_call + print_char each.
  void printText(std::string_view text, bool withLineEnd);

  // --- Keyboard, timing and numbers --------------------------------------------------------
  // The oldest key in the buffer: "", one character, or code 0 and a scan code. Costs poll_key.
  std::string pollKey();
  // A whole-second pause of 18n + round(n/5) clock ticks; any key going down or the music-low
  // event ends it early. Costs only its wait.
  void sleepSeconds(std::int32_t n);
  // The next value of the shared generator, in [0, 1). Costs rnd_call.
  float rnd(RndBy by);
  // Costs maths_call each.
  double floorValue(double x);
  double sine(double x);
  double cosine(double x);
  // Registers an action for the exit, such as the player's silencing of the speaker.
  void addStopAction(std::function<void()> action) { stop_actions_.push_back(std::move(action)); }
  // Runs the stop actions, traces the exit and unwinds to the host. Never returns.
  [[noreturn]] void exitToSystem();

  // --- Music player ------------------------------------------------------------------------
  // Queues a string of the macro language, waiting for room as the tick drains the queue.
  // Costs play_music_call + play_music_note per note or rest; in foreground mode it then waits
  // for the queued music to play.
  void playMusic(std::string_view text);
  // Switches the music-low event on. Costs nothing.
  void enableMusicEvent() { player_.enableEvent(); }
  // The event is raised when the notes waiting drop from threshold to one less. Costs nothing.
  void setMusicLowHandler(int threshold, std::function<void()> handler) {
    player_.setLowHandler(threshold, std::move(handler));
  }
  // The poll point: runs the music-low handler if the event is pending. Costs poll_point.
  void pollEvents();
  // A loop made of passes that only poll (each pass_cycles long, its last read at
  // last_read_offset) skips the passes that cannot see anything before the next event.
  void skipQuietPasses(Cycle pass_cycles, Cycle last_read_offset);

  // --- The trace's scene marks -------------------------------------------------------------
  void traceScene(std::string_view name);
  // A section end of the tune: the section that ended, the next one, the new count.
  void traceSectionEnd(int ended, int next, int count);

  // --- For hosts and tests -----------------------------------------------------------------
  Cycle cycle() const { return cycle_; }
  const CostTable& costs() const { return costs_; }
  const Screen& screen() const { return screen_; }
  Screen& screen() { return screen_; }
  const TextCursor& textCursor() const { return cursor_; }
  const MusicPlayer& musicPlayer() const { return player_; }
  const PlayerSettings& playerSettings() const { return settings_; }
  const KeyBuffer& keyBuffer() const { return key_buffer_; }
  // Frames, sound, trace events: the host watching this machine (or none). Set before the run.
  void setObserver(MachineObserver* observer) {
    observer_ = observer;
    sound_on_ = observer != nullptr && observer->wantsSound();
  }
  // A key goes down at cycle (not before the current one); equal cycles keep their order.
  void scheduleKey(Cycle cycle, KeyPress key);
  // The run ends from outside at the first cycle at or after `cycle`.
  void setStopCycle(Cycle cycle) { stop_cycle_ = cycle; }
  // The run ends from outside at the cycle reached now (window closed, a signal).
  void requestStop() { stop_cycle_ = cycle_; }
  // Moves the clock to `target`, handling every event on the way.
  void advanceTo(Cycle target);
  // Moves the clock on by a cost.
  void spend(Cycle cost_cycles) { advanceTo(cycle_ + cost_cycles); }

  // --- Its state, for kept states and seeks ------------------------------------------------
  // Everything the machine's future depends on, in one list (state_archive.h). Not in it: the
  // cost table (the run's setting), the stop cycle and the keys still to come (the run's plan,
  // scheduled again by whoever restores), the observer, the actions at exit and the music-low
  // handler (the host's and the show's, attached again), and the sound buffer, which is empty
  // between two calls. Taken only where every event up to the cycle reached has happened.
  template <class Archive>
  void state(Archive& a) {
    a(cycle_, next_music_tick_, next_clock_tick_, next_frame_, next_frame_index_, screen_, cursor_,
      key_buffer_, random_, settings_, player_, speaker_, pause_running_, pause_ticks_left_,
      pause_timed_, pause_end_);
  }
  // The speaker alone: a run that went on without rendering its sound takes it up again here,
  // from the speaker as it stood at the same cycle in a run that did render it.
  std::string speakerState() const { return stateBytes(speaker_); }
  void restoreSpeaker(std::string_view bytes) { restoreState(speaker_, bytes); }
  // Whether the sound is rendered (it is, from setObserver on, if the observer wants it). A
  // quiet stretch that will take up a kept speaker turns it off meanwhile; the trace, the
  // picture and the clock go on exactly as with it.
  void renderSound(bool on) { sound_on_ = on && observer_ != nullptr && observer_->wantsSound(); }
  // Samples the speaker has rendered: the number of the next one.
  std::uint64_t samplesRendered() const { return speaker_.samplesRendered(); }

 private:
  struct ScheduledKey {
    Cycle cycle;
    KeyPress key;
  };
  enum class PauseEnd { none, time, key, music };

  Cycle nextEventCycle() const;
  void handleEventsAt(Cycle at);
  void musicTick(Cycle at);
  void keyArrives(const ScheduledKey& key);
  void trace(std::string_view event, std::vector<TraceField> fields = {});
  bool tracing() const { return observer_ != nullptr && observer_->wantsTrace(); }
  void deliverSound();
  double chargedMaths(double result);

  CostTable costs_;
  Cycle cycle_ = 0;
  Cycle next_music_tick_ = 0;
  Cycle next_clock_tick_ = 0;
  Cycle next_frame_ = 0;
  std::uint64_t next_frame_index_ = 0;
  std::optional<Cycle> stop_cycle_;

  Screen screen_;
  TextCursor cursor_;
  KeyBuffer key_buffer_;
  std::deque<ScheduledKey> scheduled_keys_;
  RandomGenerator random_;
  PlayerSettings settings_;
  MusicPlayer player_;
  Speaker speaker_;
  bool sound_on_ = false;
  std::vector<std::int16_t> sound_buffer_;

  bool pause_running_ = false;
  std::uint32_t pause_ticks_left_ = 0;
  bool pause_timed_ = true;
  PauseEnd pause_end_ = PauseEnd::none;

  std::vector<std::function<void()>> stop_actions_;
  MachineObserver* observer_ = nullptr;
};

}  // namespace zkv
