// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/machine.h"

#include <algorithm>
#include <utility>

namespace zkv {

namespace {

// The first multiple of period at or after from (strictly after, for the ticks that start at
// their first positive multiple).
Cycle nextMultiple(Cycle from, Cycle period) {
  return (from / period + 1) * period;
}
Cycle firstMultipleAtOrAfter(Cycle from, Cycle period) {
  return (from + period - 1) / period * period;
}

std::string_view rndByName(RndBy by) {
  switch (by) {
    case RndBy::crowd:
      return "crowd";
    case RndBy::runner:
      return "runner";
    case RndBy::tune:
      return "tune";
  }
  return "tune";
}

}  // namespace

Machine::Machine(MachineOptions options)
    : costs_(options.costs),
      cycle_(options.start_cycle),
      next_music_tick_(nextMultiple(options.start_cycle, music_tick_cycles)),
      next_clock_tick_(nextMultiple(options.start_cycle, clock_tick_cycles)),
      next_frame_(firstMultipleAtOrAfter(options.start_cycle, frame_cycles)),
      next_frame_index_(next_frame_ / frame_cycles),
      speaker_(options.speaker_filter) {
  // The player's stop action: the speaker falls silent and the queue is discarded.
  addStopAction([this] { player_.stop(); });
}

// --- The clock ---------------------------------------------------------------------------

Cycle Machine::nextEventCycle() const {
  Cycle next = std::min({next_music_tick_, next_clock_tick_, next_frame_});
  if (!scheduled_keys_.empty()) next = std::min(next, scheduled_keys_.front().cycle);
  if (stop_cycle_) next = std::min(next, std::max(*stop_cycle_, cycle_));
  return next;
}

void Machine::advanceTo(Cycle target) {
  for (;;) {
    const Cycle next = nextEventCycle();
    if (next > target) break;
    cycle_ = next;
    handleEventsAt(next);
  }
  cycle_ = std::max(cycle_, target);
}

void Machine::handleEventsAt(Cycle at) {
  if (next_music_tick_ == at) {
    musicTick(at);
    next_music_tick_ += music_tick_cycles;
  }
  if (next_clock_tick_ == at) {
    if (pause_running_ && pause_timed_ && pause_end_ == PauseEnd::none &&
        --pause_ticks_left_ == 0) {
      pause_end_ = PauseEnd::time;
    }
    next_clock_tick_ += clock_tick_cycles;
  }
  while (!scheduled_keys_.empty() && scheduled_keys_.front().cycle == at) {
    const ScheduledKey key = std::move(scheduled_keys_.front());
    scheduled_keys_.pop_front();
    keyArrives(key);
  }
  // An exit from outside comes after everything else at its cycle; a frame starting there is
  // not shown.
  if (stop_cycle_ && *stop_cycle_ <= at) exitToSystem();
  if (next_frame_ == at) {
    if (sound_on_) {
      sound_buffer_.clear();
      speaker_.renderUntil(at, sound_buffer_);
      deliverSound();
    }
    if (observer_ != nullptr) observer_->frameStarted(next_frame_index_, at, screen_);
    ++next_frame_index_;
    next_frame_ += frame_cycles;
  }
}

void Machine::musicTick(Cycle at) {
  const MusicPlayer::TickResult result = player_.tick();
  if (result.raised) {
    trace("music_low");
    if (pause_running_ && pause_end_ == PauseEnd::none &&
        player_.eventState() == MusicPlayer::EventState::on) {
      pause_end_ = PauseEnd::music;
    }
  }
  if (result.took_entry) {
    if (tracing()) {
      trace("entry", {{"freq", std::int64_t{result.entry.freq_hz}},
                      {"ticks", std::int64_t{result.entry.ticks}},
                      {"counted", result.entry.counted}});
    }
    if (sound_on_) speaker_.startTone(at, result.entry.freq_hz);
  }
  if (result.went_idle) {
    trace("idle");
    if (sound_on_) speaker_.startTone(at, 0);
  }
}

void Machine::keyArrives(const ScheduledKey& key) {
  // Any key going down ends a pause; only keys that produce a code enter the buffer.
  if (pause_running_ && pause_end_ == PauseEnd::none) pause_end_ = PauseEnd::key;
  if (key.key.kind != KeyPress::Kind::modifier) key_buffer_.push_back({key.key, key.cycle});
}

void Machine::scheduleKey(Cycle cycle, KeyPress key) {
  ScheduledKey scheduled{std::max(cycle, cycle_), std::move(key)};
  const auto later =
      std::upper_bound(scheduled_keys_.begin(), scheduled_keys_.end(), scheduled.cycle,
                       [](Cycle c, const ScheduledKey& k) { return c < k.cycle; });
  scheduled_keys_.insert(later, std::move(scheduled));
}

void Machine::trace(std::string_view event, std::vector<TraceField> fields) {
  if (!tracing()) return;
  observer_->traced(TraceEvent{event, cycle_, std::move(fields)});
}

void Machine::traceScene(std::string_view name) {
  if (tracing()) trace("scene", {{"name", std::string(name)}});
}

void Machine::traceSectionEnd(int ended, int next, int count) {
  if (tracing()) {
    trace("section_end", {{"ended", std::int64_t{ended}},
                          {"next", std::int64_t{next}},
                          {"count", std::int64_t{count}}});
  }
}

// --- The exit ----------------------------------------------------------------------------

void Machine::deliverSound() {
  if (!sound_buffer_.empty()) observer_->soundReady(sound_buffer_);
}

void Machine::exitToSystem() {
  for (const auto& action : stop_actions_) action();
  // The speaker falls silent now; its last band-limited step still rings for about 2 ms.
  if (sound_on_) {
    sound_buffer_.clear();
    speaker_.finish(cycle_, sound_buffer_);
    deliverSound();
  }
  trace("exit");
  throw ShowExit{};
}

// --- Screen services ---------------------------------------------------------------------

void Machine::setGraphicsMode() {
  screen_.clear();
  cursor_ = TextCursor{};
}

void Machine::clearScreen() {
  screen_.clear();
  cursor_ = TextCursor{};
  spend(costs_.clear_screen);
}

void Machine::drawLine(float x1, float y1, float x2, float y2, std::int16_t colour) {
  const int points = screen_.drawLine(x1, y1, x2, y2, colour);
  spend(costs_.draw_call + costs_.draw_point * static_cast<Cycle>(points));
}

void Machine::fillBox(float x1, float y1, float x2, float y2, std::int16_t colour) {
  const int pixels = screen_.fillBox(x1, y1, x2, y2, colour);
  spend(costs_.draw_call + static_cast<Cycle>(pixels) / costs_.box_pixels_per_cycle);
}

void Machine::drawCircle(float cx, float cy, float radius, std::int16_t colour) {
  const int points = screen_.drawCircle(cx, cy, radius, colour);
  spend(costs_.draw_call + costs_.draw_point * static_cast<Cycle>(points));
}

void Machine::waitRetrace() {
  if (!retraceStatus()) advanceTo(nextMultiple(cycle_, frame_cycles));
}

void Machine::waitRetraceEnd() {
  if (retraceStatus()) advanceTo(cycle_ - cycle_ % frame_cycles + retrace_cycles);
}

// --- Text services -----------------------------------------------------------------------

void Machine::setCursor(int row, int column) {
  // The show only ever asks for row 2, column 1; anything else is kept on the grid.
  cursor_.row = std::clamp(row, 1, text_rows);
  cursor_.column = std::clamp(column, 1, text_columns);
  spend(costs_.set_cursor);
}

void Machine::printText(std::string_view text, bool withLineEnd) {
  const int drawn = zkv::printText(screen_, cursor_, text, withLineEnd);
  spend(costs_.print_call + costs_.print_char * static_cast<Cycle>(drawn));
}

// --- Keyboard, timing and numbers --------------------------------------------------------

std::string Machine::pollKey() {
  std::string key;
  if (!key_buffer_.empty()) {
    const BufferedKey taken = std::move(key_buffer_.front());
    key_buffer_.pop_front();
    if (tracing()) {
      trace("key", {{"key", traceName(taken.key)},
                    {"arrived", static_cast<std::int64_t>(taken.arrived_cycle)}});
    }
    if (taken.key.kind == KeyPress::Kind::extended) {
      key = std::string(1, '\0') + static_cast<char>(taken.key.code);
    } else {
      key = std::string(1, static_cast<char>(taken.key.code));
    }
  }
  spend(costs_.poll_key);
  return key;
}

void Machine::sleepSeconds(std::int32_t n) {
  // 0 or less, or 131072 seconds or more, overflows the tick count: no time limit. The count
  // is only made for the timed range, where 18 * n fits in 32 bits.
  pause_timed_ = n > 0 && n < 131072;
  const std::int32_t ticks = pause_timed_ ? 18 * n + roundToLong(n / 5.0) : 0;
  const Cycle start = cycle_;
  pause_running_ = true;
  pause_ticks_left_ = pause_timed_ ? static_cast<std::uint32_t>(ticks) : 0;
  pause_end_ = PauseEnd::none;
  while (pause_end_ == PauseEnd::none) advanceTo(nextEventCycle());
  pause_running_ = false;
  if (tracing()) {
    const char* ended_by = pause_end_ == PauseEnd::time  ? "time"
                           : pause_end_ == PauseEnd::key ? "key"
                                                         : "music";
    trace("pause", {{"start_cycle", static_cast<std::int64_t>(start)},
                    {"ticks", std::int64_t{pause_timed_ ? ticks : 0}},
                    {"ended_by", std::string(ended_by)}});
  }
}

float Machine::rnd(RndBy by) {
  const float value = random_.next();
  if (tracing()) {
    trace("rnd", {{"state", std::int64_t{random_.state()}}, {"by", std::string(rndByName(by))}});
  }
  spend(costs_.rnd_call);
  return value;
}

// A maths routine acts at once; the clock then moves on by its cost.
double Machine::chargedMaths(double result) {
  spend(costs_.maths_call);
  return result;
}

double Machine::floorValue(double x) {
  return chargedMaths(zkv::floorValue(x));
}
double Machine::sine(double x) {
  return chargedMaths(zkv::sine(x));
}
double Machine::cosine(double x) {
  return chargedMaths(zkv::cosine(x));
}

// --- Music player ------------------------------------------------------------------------

void Machine::playMusic(std::string_view text) {
  const ParsedMusic parsed = parseMusic(text, settings_);
  bool queued_note = false;
  for (const NoteEntry& entry : parsed.entries) {
    // A full queue waits, with the player started, until the tick makes room: nothing is lost.
    while (!player_.hasRoom()) {
      if (!player_.playing()) player_.start();
      advanceTo(next_music_tick_);
    }
    player_.append(entry);
    queued_note = queued_note || entry.counted;
  }
  if (queued_note && !player_.playing()) player_.start();
  spend(costs_.play_music_call + costs_.play_music_note * static_cast<Cycle>(parsed.notes));
  // Foreground mode returns once the queued music has played.
  while (!settings_.background && player_.playing()) advanceTo(next_music_tick_);
}

void Machine::pollEvents() {
  if (const auto* handler = player_.takeDeliverable()) {
    (*handler)();
    player_.handlerDone();
  }
  spend(costs_.poll_point);
}

void Machine::skipQuietPasses(Cycle pass_cycles, Cycle last_read_offset) {
  if (player_.raisedOrPending() || !key_buffer_.empty() || pass_cycles == 0) return;
  const Cycle next = nextEventCycle();
  if (next <= cycle_ + last_read_offset) return;
  // Passes whose every read comes before the next event see nothing and change nothing.
  const Cycle quiet = next - cycle_ - last_read_offset;
  const Cycle passes = (quiet + pass_cycles - 1) / pass_cycles;
  advanceTo(cycle_ + passes * pass_cycles);
}

}  // namespace zkv
