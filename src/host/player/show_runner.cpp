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
      sound_wanted_(options.sound || options.keep_states || outputs.wantsSound()),
      trace_wanted_(options.scenes || options.keep_states || outputs.wantsTrace()),
      outputs_trace_(outputs.wantsTrace()),
      keep_states_(options.keep_states),
      jumps_ahead_(options.keep_states && !options.whole_trace) {
  startMachine(nullptr);
  if (plan_.start_cycle && *plan_.start_cycle > 0) {
    closeGate(*plan_.start_cycle);
    gate_sample_ = firstSampleAtOrAfter(*plan_.start_cycle);
  }
}

ShowRunner::~ShowRunner() = default;

void ShowRunner::startMachine(const ScenePoint* scene) {
  show_.reset();
  machine_ = std::make_unique<Machine>(MachineOptions{reference_costs, plan_.speaker_filter, 0});
  if (scene != nullptr) restoreState(*machine_, scene->machine);
  // The command line's keys and the typed ones, merged in cycle order (equal cycles: the
  // command line's first, as a full run with both would have them). Both are in cycle order
  // already, so a merge does it (and keeps the web page's module small). A restored machine
  // has had every key up to its cycle.
  const auto toCome = [&](const TimedKey& key) {
    return scene == nullptr || key.cycle > scene->cycle;
  };
  std::vector<TimedKey> keys;
  keys.reserve(plan_.keys.size() + typed_keys_.size());
  std::merge(plan_.keys.begin(), plan_.keys.end(), typed_keys_.begin(), typed_keys_.end(),
             std::back_inserter(keys),
             [](const TimedKey& a, const TimedKey& b) { return a.cycle < b.cycle; });
  for (TimedKey& key : keys) {
    if (toCome(key)) machine_->scheduleKey(key.cycle, std::move(key.key));
  }
  if (plan_.stop_cycle) machine_->setStopCycle(*plan_.stop_cycle);
  machine_->setObserver(this);
  show_ = std::make_unique<Show>(*machine_);
  if (scene != nullptr) {
    restoreState(*show_, scene->show);
    resume_at_ = scene->pass;
    player_.forgetScenesFrom(scene->cycle);
  } else {
    resume_at_.reset();
    player_.forgetScenes();
  }
  silent_until_.reset();
  stream_sample_ = machine_->samplesRendered();
}

const SpeakerPoint* ShowRunner::speakerFor(const ScenePoint& scene, Cycle landing) const {
  // Two frames of sound at least before the landing, so that the samples it starts with are
  // rendered.
  const Cycle last_silent = landing > 2 * frame_cycles ? landing - 2 * frame_cycles : 0;
  return kept_.speakerBetween(scene.cycle, last_silent);
}

bool ShowRunner::keptAhead(Cycle from, Cycle target) const {
  // A state kept ahead (the run has been there before) is nearer than running on from here.
  const ScenePoint* ahead = jumps_ahead_ ? kept_.sceneBefore(target) : nullptr;
  return ahead != nullptr && ahead->cycle > from;
}

void ShowRunner::restartBefore(Cycle target) {
  const ScenePoint* scene = keep_states_ ? kept_.sceneBefore(target) : nullptr;
  startMachine(scene);
  takeUpSpeakerAt(scene != nullptr ? speakerFor(*scene, target) : nullptr);
}

void ShowRunner::takeUpSpeakerAt(const SpeakerPoint* speaker) {
  silent_until_.reset();
  if (speaker == nullptr) return;
  silent_until_ = *speaker;
  machine_->renderSound(false);
}

void ShowRunner::keepScene(Cycle cycle, const std::string& name) {
  static constexpr std::pair<std::string_view, PassPoint> points[] = {
      {"crowd", PassPoint::crowd},         {"grow", PassPoint::grow},
      {"title", PassPoint::title},         {"runner", PassPoint::runner},
      {"interlude", PassPoint::interlude}, {"swarm", PassPoint::swarm}};
  // Without its sound the speaker is not the one of this moment: such a state is not kept.
  if (!keep_states_ || silent_until_) return;
  // A scene start passed again (after a seek back) is kept already: its bytes are not taken twice.
  const ScenePoint* latest = kept_.latestScene();
  if (latest != nullptr && latest->cycle >= cycle) return;
  for (const auto& [scene, pass] : points) {
    if (scene == name) kept_.keepScene({cycle, pass, stateBytes(*machine_), stateBytes(*show_)});
  }
}

void ShowRunner::keepSpeaker(std::uint64_t frame, Cycle cycle) {
  if (!keep_states_ || silent_until_ || frame % KeptStates::speaker_every_frames != 0) return;
  kept_.keepSpeaker({cycle, machine_->speakerState()});
}

void ShowRunner::run() {
  for (;;) {
    try {
      if (resume_at_) {
        show_->resumeShow(*resume_at_);
      } else {
        show_->runShow();
      }
      return;
    } catch (const ShowExit&) {
      return;
    } catch (const Jump& jump) {
      // Keys typed at or after the target are forgotten: the replay is the history up to it,
      // and what was kept after it is of another history.
      const auto forgotten = std::erase_if(
          typed_keys_, [&](const TimedKey& key) { return key.cycle >= jump.target_cycle; });
      if (forgotten > 0) kept_.forgetFrom(jump.target_cycle);
      restartBefore(jump.target_cycle);
      closeGate(jump.target_cycle);
      face_.onRestarted(resume_at_ ? machine_->cycle() : 0);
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
        std::vector<std::int16_t>(held_.begin() + static_cast<std::ptrdiff_t>(skip), held_.end()),
        held_first_ + skip);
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
               samples.begin() + static_cast<std::ptrdiff_t>(gate_sample_ - first), samples.end()),
           gate_sample_);
    return;
  }
  handOn(samples, first);
}

void ShowRunner::handOn(const std::vector<std::int16_t>& samples, std::uint64_t first) {
  handed_end_ = first + samples.size();
  outputs_.samples(samples);
  face_.onSamples(samples);
}

void ShowRunner::traced(const TraceEvent& event) {
  if (event.event == "scene") {
    for (const TraceField& field : event.fields) {
      if (field.name != "name") continue;
      const std::string& name = std::get<std::string>(field.value);
      keepScene(event.cycle, name);
      player_.markScene(event.cycle, name);
    }
    // A seek to the next scene lands where it starts.
    if (scene_seek_ && !gate_open_ && event.cycle > scene_seek_from_) {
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
  if (silent_until_ && silent_until_->cycle == cycle) {
    // The speaker as the run that kept it had it here: the sound goes on from its samples.
    machine_->restoreSpeaker(silent_until_->speaker);
    silent_until_.reset();
    machine_->renderSound(true);
    stream_sample_ = machine_->samplesRendered();
    held_.clear();
    held_first_ = stream_sample_;
  } else {
    keepSpeaker(frame, cycle);
  }
  if (face_.stopAsked()) machine_->requestStop();
  if (!gateOpen(cycle)) {
    face_.onQuietFrame(frame, cycle);
    retarget(cycle);
    return;
  }
  frame_ = frame;
  handed_cycle_ = cycle;
  outputs_.frame(frame, screen);
  face_.onFrame(frame, cycle, screen);
  applySeek(cycle);
  if (face_.stopAsked()) machine_->requestStop();
}

void ShowRunner::retarget(Cycle cycle) {
  // Only a seek's stretch: --start's outputs begin where it says.
  if (!takes_player_moves_ || !seek_from_) return;
  const PlayerMove kind = player_.pendingMove().kind;
  if (kind != PlayerMove::seek && kind != PlayerMove::next_scene) return;
  const Player::Move move = player_.takeMove();
  // The landing is still a seek from the frame the stretch left; the next scene is the one after
  // where this stretch was to land.
  if (move.kind == PlayerMove::next_scene) {
    if (!scene_seek_) scene_seek_from_ = gate_cycle_;
    scene_seek_ = true;
    gate_cycle_ = ~Cycle{0};
    return;
  }
  scene_seek_ = false;
  const Cycle target = move.target_cycle;
  gate_sample_ = landingSample(target);
  if (target <= cycle || keptAhead(cycle, target)) throw Jump{target};
  gate_cycle_ = target;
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
    scene_seek_from_ = frame_cycle;
    closeGate(~Cycle{0});
    return;
  }
  const Cycle target = move.target_cycle;
  gate_sample_ = landingSample(target);
  if (target > frame_cycle) {
    if (keptAhead(frame_cycle, target)) throw Jump{target};
    closeGate(target);
  } else if (target < frame_cycle) {
    throw Jump{target};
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
  startMachine(nullptr);
}

ShowState ShowRunner::state() const {
  ShowState state;
  state.frame_cycle = handed_cycle_;
  state.next_sample = std::max(handed_end_, gate_sample_);
  const ScenePoint* scene = kept_.sceneBefore(handed_cycle_ + 1);
  const Cycle from = scene != nullptr ? scene->cycle : 0;
  if (scene != nullptr) {
    state.scene = *scene;
    if (const SpeakerPoint* speaker = speakerFor(*scene, handed_cycle_)) state.speaker = *speaker;
  }
  for (const TimedKey& key : typed_keys_) {
    if (scene == nullptr || key.cycle > from) state.typed_keys.push_back(key);
  }
  return state;
}

void ShowRunner::resumeFrom(const ShowState& state) {
  typed_keys_ = state.typed_keys;
  if (state.scene) kept_.keepScene(*state.scene);
  if (state.speaker) kept_.keepSpeaker(*state.speaker);
  startMachine(state.scene ? &*state.scene : nullptr);
  takeUpSpeakerAt(state.speaker ? &*state.speaker : nullptr);
  seek_from_.reset();
  closeGate(state.frame_cycle + 1);
  gate_sample_ = state.next_sample;
}

void ShowRunner::typeKey(KeyPress key) {
  const Cycle at = machine_->cycle() + 1;
  // From here the history is another than the one the states ahead were kept in.
  kept_.forgetFrom(at);
  typed_keys_.push_back({at, key});
  machine_->scheduleKey(at, std::move(key));
}

}  // namespace zkv
