// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/player/show_runner.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zkv {

ShowRunner::ShowRunner(ShowPlan plan, OutputSink& outputs, Player& player, ShowFace& face,
                       RunnerOptions options)
    : plan_(std::move(plan)),
      outputs_(outputs),
      player_(player),
      face_(face),
      takes_player_moves_(options.player_moves),
      sound_wanted_(options.sound || outputs.wantsSound()),
      trace_wanted_(options.scenes || outputs.wantsTrace()),
      outputs_trace_(outputs.wantsTrace()) {
  freshMachine();
  if (plan_.start_cycle && *plan_.start_cycle > 0) {
    closeGate(*plan_.start_cycle);
    gate_sample_ = firstSampleAtOrAfter(*plan_.start_cycle);
  }
}

ShowRunner::~ShowRunner() = default;

void ShowRunner::freshMachine() {
  show_.reset();
  machine_ = std::make_unique<Machine>(MachineOptions{reference_costs, plan_.speaker_filter, 0});
  // The command line's keys and the typed ones, merged in cycle order (equal cycles: the
  // command line's first, as a full run with both would have them). Both are in cycle order
  // already, so a merge does it (and keeps the web page's module small).
  std::vector<TimedKey> keys;
  keys.reserve(plan_.keys.size() + typed_keys_.size());
  std::merge(plan_.keys.begin(), plan_.keys.end(), typed_keys_.begin(), typed_keys_.end(),
             std::back_inserter(keys),
             [](const TimedKey& a, const TimedKey& b) { return a.cycle < b.cycle; });
  for (TimedKey& key : keys) machine_->scheduleKey(key.cycle, std::move(key.key));
  if (plan_.stop_cycle) machine_->setStopCycle(*plan_.stop_cycle);
  machine_->setObserver(this);
  show_ = std::make_unique<Show>(*machine_);
  player_.forgetScenes();
  stream_sample_ = 0;
}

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
    face_.onSeeked(from);
  }
  // The samples from the gate's first one on that were dropped before it opened.
  if (gate_sample_ < held_first_ + held_.size()) {
    const std::size_t skip = gate_sample_ > held_first_ ? gate_sample_ - held_first_ : 0;
    handOn(
        std::vector<std::int16_t>(held_.begin() + static_cast<std::ptrdiff_t>(skip), held_.end()));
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
      held_first_ += held_.size();
      held_.clear();
    }
    if (held_.empty()) held_first_ = first;
    held_.insert(held_.end(), samples.begin(), samples.end());
    return;
  }
  if (first + samples.size() <= gate_sample_) return;
  if (first < gate_sample_) {
    handOn(std::vector<std::int16_t>(
        samples.begin() + static_cast<std::ptrdiff_t>(gate_sample_ - first), samples.end()));
    return;
  }
  handOn(samples);
}

void ShowRunner::handOn(const std::vector<std::int16_t>& samples) {
  outputs_.samples(samples);
  face_.onSamples(samples);
}

void ShowRunner::traced(const TraceEvent& event) {
  if (event.event == "scene") {
    for (const TraceField& field : event.fields) {
      if (field.name == "name") player_.markScene(event.cycle, std::get<std::string>(field.value));
    }
    // A seek to the next scene lands where it starts.
    if (scene_seek_ && !gate_open_ && event.cycle > seek_from_.value_or(0)) {
      scene_seek_ = false;
      gate_cycle_ = event.cycle;
      gate_sample_ = landingSample(event.cycle);
    }
  }
  face_.onTraced(event);
  if (!gateOpen(event.cycle)) return;
  if (outputs_trace_) outputs_.traced(event);
}

void ShowRunner::frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  if (face_.stopAsked()) machine_->requestStop();
  if (!gateOpen(cycle)) {
    face_.onQuietFrame(frame, cycle);
    return;
  }
  frame_ = frame;
  outputs_.frame(frame, screen);
  face_.onFrame(frame, cycle, screen);
  applySeek(cycle);
  if (face_.stopAsked()) machine_->requestStop();
}

std::uint64_t ShowRunner::landingSample(Cycle landing_cycle) const {
  const std::uint64_t sample = firstSampleAtOrAfter(landing_cycle);
  return sample - std::min(sample, seek_missing_);
}

void ShowRunner::applySeek(Cycle frame_cycle) {
  // A step needs nothing more: the show runs on to the next frame, where the host pauses again.
  const Player::Move move =
      asked_ ? *asked_ : (takes_player_moves_ ? player_.takeMove() : Player::Move{});
  asked_.reset();
  if (move.kind != PlayerMove::seek && move.kind != PlayerMove::next_scene) return;
  // The samples standing before this frame that the speaker has not handed over yet: as many
  // are taken from before the landing cycle, so that the sound stays in step with the frames.
  const std::uint64_t frame_sample = firstSampleAtOrAfter(frame_cycle);
  seek_missing_ = frame_sample - std::min(frame_sample, stream_sample_);
  seek_from_ = frame_cycle;
  if (move.kind == PlayerMove::next_scene) {
    scene_seek_ = true;
    closeGate(~Cycle{0});
    return;
  }
  const Cycle target = move.target_cycle;
  gate_sample_ = landingSample(target);
  if (target > frame_cycle) {
    closeGate(target);
  } else if (target < frame_cycle) {
    throw SeekBack{target};
  } else {
    seek_from_.reset();
  }
}

void ShowRunner::seekTo(Cycle target_cycle) {
  asked_ = Player::Move{PlayerMove::seek, player_.clampToEnd(target_cycle)};
}

void ShowRunner::seekToNextScene() {
  asked_ = Player::Move{PlayerMove::next_scene, 0};
}

void ShowRunner::replayTyped(std::vector<TimedKey> keys) {
  typed_keys_ = std::move(keys);
  freshMachine();
}

void ShowRunner::typeKey(KeyPress key) {
  const Cycle at = machine_->cycle() + 1;
  typed_keys_.push_back({at, key});
  machine_->scheduleKey(at, std::move(key));
}

}  // namespace zkv
