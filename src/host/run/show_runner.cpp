// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/show_runner.h"

#include <algorithm>
#include <cstdio>

#include "host/run/stop_signals.h"

namespace zkv {

namespace {

// Counted in halves of normal speed, so that 1/2x is a whole number: 2 is 1x, and the fast-forward
// 16 is 8x. player_.speed_index picks both the entry here and the label in statusLine(), so the
// two lists must keep one order.
constexpr int speed_halves[] = {1, 2, 4, 8};
constexpr int fast_forward_halves = 16;
constexpr Cycle short_seek_cycles = 10 * timer_hz;
constexpr Cycle long_seek_cycles = 60 * timer_hz;
// Within this much of a scene's start, "previous scene" goes to the scene before it.
constexpr Cycle previous_scene_grace_cycles = 2 * timer_hz;
const std::string no_scene;

}  // namespace

int PlayerState::speedHalves() const {
  return fast_forward ? fast_forward_halves : speed_halves[speed_index];
}

// A late start is played through, not jumped to: the machine runs from cycle 0 with the gate
// closed until start_cycle. closeGate() reads stream_sample_, so it must follow freshMachine(),
// which resets it.
ShowRunner::ShowRunner(const Options& options, RunOutputs& outputs, bool host_wants_sound,
                       bool host_wants_scenes)
    : options_(options),
      outputs_(outputs),
      sound_wanted_(host_wants_sound || outputs.wantsSound()),
      trace_wanted_(host_wants_scenes || outputs.wantsTrace()),
      outputs_trace_(outputs.wantsTrace()) {
  freshMachine();
  if (options.start_cycle && *options.start_cycle > 0) {
    closeGate(*options.start_cycle);
    gate_sample_ = firstSampleAtOrAfter(*options.start_cycle);
  }
}

ShowRunner::~ShowRunner() = default;

// Resets what belongs to one run of the machine. The player's settings, the typed keys and
// seek_from_ survive, which lets a backward seek go on after the rebuild. The show goes first
// because it was built on the old machine.
void ShowRunner::freshMachine() {
  show_.reset();
  machine_ = std::make_unique<Machine>(MachineOptions{reference_costs, options_.speaker_filter, 0});
  // The command line's keys and the typed ones, merged in cycle order (equal cycles: the
  // command line's first, as a full run with both would have them).
  std::vector<TimedKey> keys = options_.keys;
  keys.insert(keys.end(), typed_keys_.begin(), typed_keys_.end());
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.cycle < b.cycle; });
  for (TimedKey& key : keys) machine_->scheduleKey(key.cycle, std::move(key.key));
  if (options_.stop_cycle) machine_->setStopCycle(*options_.stop_cycle);
  machine_->setObserver(this);
  show_ = std::make_unique<Show>(*machine_);
  scenes_.clear();
  stream_sample_ = 0;
}

// A backward seek arrives here as SeekBack, thrown through runShow() by applySeek(), which has
// already set gate_sample_ and seek_from_ for the replay. Typed keys are pruned before
// freshMachine(), since it schedules those that are left.
void ShowRunner::run() {
  for (;;) {
    try {
      show_->runShow();
      return;
    } catch (const ShowExit&) {
      return;
    } catch (const SeekBack& back) {
      // Keys typed at or after the target are forgotten: the replay is the history up to it.
      std::erase_if(typed_keys_,
                    [&](const TimedKey& key) { return key.cycle >= back.target_cycle; });
      freshMachine();
      closeGate(back.target_cycle);
    }
  }
}

void ShowRunner::closeGate(Cycle gate_cycle) {
  gate_cycle_ = gate_cycle;
  gate_open_ = false;
  held_.clear();
  held_first_ = stream_sample_;
}

// The first call at or past gate_cycle_ opens the gate as a side effect: the seek is announced,
// then the held sound goes out, and only then the caller's own event or frame.
bool ShowRunner::gateOpen(Cycle cycle) {
  if (gate_open_) return true;
  if (cycle < gate_cycle_) return false;
  gate_open_ = true;
  if (seek_from_) {
    if (outputs_trace_) {
      outputs_.traced(TraceEvent{
          "seek", gate_cycle_, {{"from_cycle", static_cast<std::int64_t>(*seek_from_)}}});
    }
    const Cycle from = *seek_from_;
    seek_from_.reset();
    onSeeked(from);
  }
  // The samples from the gate's first one on that were dropped before it opened.
  if (gate_sample_ < held_first_ + held_.size()) {
    // If held_ covers samples 1000 to 1799 and gate_sample_ is 1500, skip is 500 and 300 samples
    // go out. From 1800 up nothing goes out here, and soundReady() trims the later chunks.
    const std::size_t skip = gate_sample_ > held_first_ ? gate_sample_ - held_first_ : 0;
    const std::vector<std::int16_t> late(held_.begin() + static_cast<std::ptrdiff_t>(skip),
                                         held_.end());
    played_samples_ += late.size();
    outputs_.samples(late);
    onSamples(late);
  }
  held_.clear();
  return true;
}

void ShowRunner::soundReady(const std::vector<std::int16_t>& samples) {
  const std::uint64_t first = stream_sample_;
  stream_sample_ += samples.size();
  if (!gate_open_) {
    // Keep the last chunk or two: the gate may open at a cycle whose samples are in them.
    if (held_.size() > 4 * samples.size()) {
      // With chunks of 100, held_ grows to 500 samples; the sixth chunk empties it and starts it
      // anew.
      held_first_ += held_.size();
      held_.clear();
    }
    if (held_.empty()) held_first_ = first;
    held_.insert(held_.end(), samples.begin(), samples.end());
    return;
  }
  if (first + samples.size() <= gate_sample_) return;
  // A chunk of 400 starting at sample 1500, with gate_sample_ at 1600, loses its first 100.
  if (first < gate_sample_) {
    const std::vector<std::int16_t> part(
        samples.begin() + static_cast<std::ptrdiff_t>(gate_sample_ - first), samples.end());
    played_samples_ += part.size();
    outputs_.samples(part);
    onSamples(part);
    return;
  }
  played_samples_ += samples.size();
  outputs_.samples(samples);
  onSamples(samples);
}

void ShowRunner::traced(const TraceEvent& event) {
  // Scenes are noted behind a closed gate too, so that previous_scene and sceneName() know the
  // ones passed over.
  if (event.event == "scene") {
    for (const TraceField& field : event.fields) {
      if (field.name == "name")
        scenes_.push_back({event.cycle, std::get<std::string>(field.value)});
    }
    // A seek to the next scene lands where it starts.
    if (scene_seek_ && !gate_open_ && event.cycle > seek_from_.value_or(0)) {
      scene_seek_ = false;
      // applySeek() had closed the gate at the highest cycle. Lowering it to this event's cycle
      // makes the gateOpen() call below open it, so the scene event itself is passed on.
      gate_cycle_ = event.cycle;
      gate_sample_ = landingSample(event.cycle);
    }
  }
  if (!gateOpen(event.cycle)) return;
  if (outputs_trace_) outputs_.traced(event);
}

void ShowRunner::frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  // Asked before the gate, so that a stop also works during a long skip, and again at the end for
  // a signal that came while the frame was handled.
  if (stopSignalled()) machine_->requestStop();
  if (!gateOpen(cycle)) return;
  frame_ = frame;
  frame_cycle_ = cycle;
  outputs_.frame(frame, screen);
  onFrame(frame, cycle, screen);
  step_asked_ = false;
  // This may leave by throwing SeekBack, so the frame has to be out and the step request cleared
  // by now.
  applySeek(cycle);
  if (stopSignalled()) machine_->requestStop();
}

std::uint64_t ShowRunner::landingSample(Cycle landing_cycle) const {
  const std::uint64_t sample = firstSampleAtOrAfter(landing_cycle);
  return sample - std::min(sample, seek_missing_);
}

void ShowRunner::applySeek(Cycle frame_cycle) {
  if (!seek_ && !scene_seek_) return;
  // The samples standing before this frame that the speaker has not handed over yet: as many
  // are taken from before the landing cycle, so that the sound stays in step with the frames.
  const std::uint64_t frame_sample = firstSampleAtOrAfter(frame_cycle);
  // If this frame stands at sample 8000 and 7800 have arrived, 200 are missing, and
  // landingSample() starts the sound 200 samples early. A stream that is already ahead gives 0.
  seek_missing_ = frame_sample - std::min(frame_sample, stream_sample_);
  seek_from_ = frame_cycle;
  if (scene_seek_) {
    seek_.reset();
    // No cycle short of the highest opens this gate; traced() lowers it at the next scene. Without
    // a later scene it stays closed until the show ends.
    closeGate(~Cycle{0});
    return;
  }
  Cycle target = *seek_;
  seek_.reset();
  // If frames were 100 cycles long, a stop at 1000 would turn a target of 1000 or more into 900:
  // the minus one rules out the frame that starts on the stop itself.
  if (options_.stop_cycle && target >= *options_.stop_cycle) {
    // Not past the end: the last frame that starts before it.
    target =
        *options_.stop_cycle > 0 ? (*options_.stop_cycle - 1) / frame_cycles * frame_cycles : 0;
  }
  gate_sample_ = landingSample(target);
  if (target > frame_cycle) {
    closeGate(target);
  } else if (target < frame_cycle) {
    throw SeekBack{target};
  } else {
    seek_from_.reset();
  }
}

void ShowRunner::typeKey(KeyPress key) {
  // The key is due one cycle after the present one, and a copy stays in typed_keys_ so that a
  // replay can schedule it again at the same cycle.
  const Cycle at = machine_->cycle() + 1;
  typed_keys_.push_back({at, key});
  machine_->scheduleKey(at, std::move(key));
}

void ShowRunner::seekTo(Cycle target_cycle) {
  scene_seek_ = false;
  seek_ = target_cycle;
}

// Seeks are only noted here; applySeek() carries them out at the end of a frame that passes the
// gate. The newest request wins: seekTo() clears scene_seek_, and next_scene clears seek_.
void ShowRunner::control(PlayerCommand command) {
  const auto back = [&](Cycle by) { seekTo(frame_cycle_ > by ? frame_cycle_ - by : 0); };
  switch (command) {
    case PlayerCommand::pause:
      player_.paused = !player_.paused;
      break;
    case PlayerCommand::step_frame:
      // On a running show the first press only pauses; later ones step.
      if (player_.paused) step_asked_ = true;
      player_.paused = true;
      break;
    case PlayerCommand::step_back:
      player_.paused = true;
      back(frame_cycles);
      break;
    case PlayerCommand::back_short:
      back(short_seek_cycles);
      break;
    case PlayerCommand::forward_short:
      seekTo(frame_cycle_ + short_seek_cycles);
      break;
    case PlayerCommand::back_long:
      back(long_seek_cycles);
      break;
    case PlayerCommand::forward_long:
      seekTo(frame_cycle_ + long_seek_cycles);
      break;
    case PlayerCommand::next_scene:
      seek_.reset();
      scene_seek_ = true;
      break;
    case PlayerCommand::previous_scene: {
      const auto after =
          std::upper_bound(scenes_.begin(), scenes_.end(), frame_cycle_,
                           [](Cycle cycle, const SceneMark& mark) { return cycle < mark.cycle; });
      if (after == scenes_.begin()) {
        seekTo(0);
        break;
      }
      auto current = after - 1;
      // With scenes at 0 and 60 seconds, a press at 61 seconds goes to 0 and one at 65 goes to 60.
      // Within the first scene it goes to that scene's start.
      if (frame_cycle_ - current->cycle < previous_scene_grace_cycles &&
          current != scenes_.begin()) {
        --current;
      }
      seekTo(current->cycle);
      break;
    }
    case PlayerCommand::restart:
      seekTo(0);
      break;
    case PlayerCommand::fast_forward_on:
      player_.fast_forward = true;
      break;
    case PlayerCommand::fast_forward_off:
      player_.fast_forward = false;
      break;
    case PlayerCommand::slower:
      player_.speed_index = std::max(player_.speed_index - 1, 0);
      break;
    case PlayerCommand::faster:
      player_.speed_index = std::min(player_.speed_index + 1, 3);
      break;
    case PlayerCommand::mute:
      player_.muted = !player_.muted;
      break;
    case PlayerCommand::volume_up:
      player_.volume_percent = std::min(player_.volume_percent + 10, 100);
      player_.muted = false;
      break;
    case PlayerCommand::volume_down:
      player_.volume_percent = std::max(player_.volume_percent - 10, 0);
      break;
  }
}

const std::string& ShowRunner::sceneName() const {
  const auto after =
      std::upper_bound(scenes_.begin(), scenes_.end(), frame_cycle_,
                       [](Cycle cycle, const SceneMark& mark) { return cycle < mark.cycle; });
  return after == scenes_.begin() ? no_scene : (after - 1)->name;
}

std::string ShowRunner::statusLine() const {
  std::string state;
  if (player_.paused) {
    state = "paused";
  } else if (player_.fast_forward) {
    state = "fast forward";
  } else {
    static const char* const names[] = {"1/2x", "1x", "2x", "4x"};
    state = names[player_.speed_index];
  }
  if (player_.muted) {
    state += " \xC2\xB7 muted";
  } else if (player_.volume_percent != 100) {
    state += " \xC2\xB7 volume " + std::to_string(player_.volume_percent) + "%";
  }
  // 754 tenths print as 1:15.4; minutes are not split into hours.
  const std::uint64_t tenths = frame_cycle_ * 10 / timer_hz;
  char time[32];
  std::snprintf(time, sizeof time, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  std::string line = state;
  if (!sceneName().empty()) line += " \xC2\xB7 " + sceneName();
  return line + " \xC2\xB7 " + time;
}

}  // namespace zkv
