// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/player/player.h"

#include <algorithm>
#include <cstdio>

namespace zkv {

namespace {

// Speeds are counted in halves so that 1/2x stays a whole number. The entries run parallel to
// speed_names, and speed_index picks from both.
constexpr int speed_halves[] = {1, 2, 4, 8};
constexpr int fast_forward_halves = 16;
constexpr const char* speed_names[] = {"1/2x", "1x", "2x", "4x"};
constexpr int slowest_index = 0;
constexpr int fastest_index = 3;
constexpr int normal_speed_index = 1;
// sceneAt returns a reference, so its empty answer needs a string that outlives the call.
const std::string no_scene;
// The UTF-8 middle dot between spaces, which osdGlyphs turns into a single glyph.
constexpr const char* dot = " \xC2\xB7 ";

}  // namespace

int PlayerState::speedHalves() const {
  return fast_forward ? fast_forward_halves : speed_halves[speed_index];
}

Player::Player(std::optional<Cycle> end_cycle) : end_cycle_(end_cycle) {}

void Player::markScene(Cycle cycle, std::string name) {
  if (!scenes_.empty() && cycle <= scenes_.back().cycle) return;
  scenes_.push_back({cycle, std::move(name)});
}

const std::string& Player::sceneAt(Cycle cycle) const {
  // Finds the first mark strictly after `cycle`; the one before it is the scene running, so a mark
  // at exactly `cycle` already counts.
  const auto after =
      std::upper_bound(scenes_.begin(), scenes_.end(), cycle,
                       [](Cycle at, const SceneMark& mark) { return at < mark.cycle; });
  return after == scenes_.begin() ? no_scene : (after - 1)->name;
}

Cycle Player::previousSceneCycle(Cycle cycle) const {
  const auto after =
      std::upper_bound(scenes_.begin(), scenes_.end(), cycle,
                       [](Cycle at, const SceneMark& mark) { return at < mark.cycle; });
  if (after == scenes_.begin()) return 0;
  auto current = after - 1;
  // With scenes starting at 10 s and 30 s, 31 s leads to 10 s, while 32 s or later leads to 30 s.
  // In the first scene there is none before it, so its own start is used.
  if (cycle - current->cycle < previous_scene_grace_cycles && current != scenes_.begin()) {
    --current;
  }
  return current->cycle;
}

std::optional<Cycle> Player::nextSceneCycle(Cycle cycle) const {
  const auto after =
      std::upper_bound(scenes_.begin(), scenes_.end(), cycle,
                       [](Cycle at, const SceneMark& mark) { return at < mark.cycle; });
  if (after == scenes_.end()) return std::nullopt;
  return after->cycle;
}

// Cancels a waiting scene jump and replaces an earlier seek, so the last request wins. Nothing
// moves until takeMove hands the target on.
void Player::seekTo(Cycle target_cycle) {
  scene_seek_ = false;
  seek_cycle_ = target_cycle;
}

void Player::command(PlayerCommand command) {
  // A step larger than the position lands on 0, as the subtraction would otherwise pass below it.
  // Seeks count from the position last set, so two before the next setPosition do not add up.
  const auto back = [&](Cycle by) { seekTo(position_cycle_ > by ? position_cycle_ - by : 0); };
  switch (command) {
    case PlayerCommand::pause:
      state_.paused = !state_.paused;
      break;
    case PlayerCommand::step_frame:
      // Tested before the pause is set: on a running show the first press only pauses, and the
      // next one steps.
      if (state_.paused) step_asked_ = true;
      state_.paused = true;
      break;
    case PlayerCommand::step_back:
      state_.paused = true;
      // There is no backward step as such; it is a seek to one frame before the position.
      back(frame_cycles);
      break;
    case PlayerCommand::back_short:
      back(short_seek_cycles);
      break;
    case PlayerCommand::forward_short:
      seekTo(position_cycle_ + short_seek_cycles);
      break;
    case PlayerCommand::back_long:
      back(long_seek_cycles);
      break;
    case PlayerCommand::forward_long:
      seekTo(position_cycle_ + long_seek_cycles);
      break;
    case PlayerCommand::next_scene:
      // A scene already seen ahead is a seek to it; else the show runs on until one starts.
      if (const std::optional<Cycle> next = nextSceneCycle(position_cycle_)) {
        seekTo(*next);
      } else {
        // pendingMove looks at the scene jump first, but the older seek is dropped here so that
        // moving() and the move agree on one request.
        seek_cycle_.reset();
        scene_seek_ = true;
      }
      break;
    case PlayerCommand::previous_scene:
      seekTo(previousSceneCycle(position_cycle_));
      break;
    case PlayerCommand::restart:
      seekTo(0);
      break;
    case PlayerCommand::fast_forward_on:
      state_.fast_forward = true;
      break;
    case PlayerCommand::fast_forward_off:
      state_.fast_forward = false;
      break;
    case PlayerCommand::slower:
      state_.speed_index = std::max(state_.speed_index - 1, slowest_index);
      break;
    case PlayerCommand::faster:
      state_.speed_index = std::min(state_.speed_index + 1, fastest_index);
      break;
    case PlayerCommand::mute:
      state_.muted = !state_.muted;
      break;
    case PlayerCommand::volume_up:
      state_.volume_percent = std::min(state_.volume_percent + 10, 100);
      // Turning the volume up also unmutes, even at 100 already; turning it down leaves mute as it
      // was.
      state_.muted = false;
      break;
    case PlayerCommand::volume_down:
      state_.volume_percent = std::max(state_.volume_percent - 10, 0);
      break;
  }
}

// A target before the end passes through unchanged, not rounded to a frame. Otherwise the result
// is the last frame start before the end: an end at 3 frames exactly gives frame 2, as does one at
// 2.5 frames, which is why 1 is subtracted first. An end of 0 is handled apart, since 0 - 1 would
// not be a valid cycle.
Cycle Player::clampToEnd(Cycle target_cycle) const {
  if (!end_cycle_ || target_cycle < *end_cycle_) return target_cycle;
  return *end_cycle_ > 0 ? (*end_cycle_ - 1) / frame_cycles * frame_cycles : 0;
}

Player::Move Player::pendingMove() const {
  if (scene_seek_) return {PlayerMove::next_scene, 0};
  if (seek_cycle_) return {PlayerMove::seek, clampToEnd(*seek_cycle_)};
  if (step_asked_) return {PlayerMove::step, 0};
  return {};
}

// Every request is cleared, not just the one returned, so a step asked for alongside a seek is
// dropped rather than run after it.
Player::Move Player::takeMove() {
  const Move move = pendingMove();
  step_asked_ = false;
  seek_cycle_.reset();
  scene_seek_ = false;
  return move;
}

std::string playTime(Cycle cycle) {
  // Multiplying before dividing keeps the tenths. At 41.3 s there are 413 tenths: 0 minutes, 41
  // seconds and 3 tenths, "0:41.3". At 3600 s the minutes reach 60 and the longer form gives
  // "1:00:00.0".
  const std::uint64_t tenths = cycle * 10 / timer_hz;
  const auto minutes = static_cast<unsigned long long>(tenths / 600);
  const auto seconds = static_cast<unsigned long long>(tenths / 10 % 60);
  const auto tenth = static_cast<unsigned long long>(tenths % 10);
  char time[48];
  if (minutes < 60) {
    std::snprintf(time, sizeof time, "%llu:%02llu.%llu", minutes, seconds, tenth);
  } else {
    std::snprintf(time, sizeof time, "%llu:%02llu:%02llu.%llu", minutes / 60, minutes % 60, seconds,
                  tenth);
  }
  return time;
}

std::string Player::statusLine() const {
  std::string line;
  if (state_.paused) {
    // A speed changed while paused shows at once, not only on resume.
    line = "paused";
    // Normal speed goes unmentioned while paused; a running show names its speed even at 1x.
    if (state_.speed_index != normal_speed_index)
      line += dot + std::string(speed_names[state_.speed_index]);
  } else if (state_.fast_forward) {
    line = "fast forward";
  } else {
    line = speed_names[state_.speed_index];
  }
  // Mute hides the volume figure, and a volume of 100% is left out, so the line stays short in the
  // usual state.
  if (state_.muted) {
    line += dot + std::string("muted");
  } else if (state_.volume_percent != 100) {
    line += dot + std::string("volume ") + std::to_string(state_.volume_percent) + "%";
  }
  // Before the first mark the name is empty, and its dot is skipped with it, so no two separators
  // meet.
  const std::string& scene = sceneName();
  if (!scene.empty()) line += dot + scene;
  return line + dot + playTime(position_cycle_);
}

}  // namespace zkv
