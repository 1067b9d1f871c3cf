// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/libretro/stepped_show.h"

#include <utility>

namespace zkv {

SteppedShow::SteppedShow(const ShowPlan& plan, std::optional<ShowState> resume)
    // Sound and scene marks for the frontend, and the states kept as the run passes them, so
    // that a state saved later costs a scene start's bytes and loads in milliseconds.
    : player_(plan.stop_cycle),
      runner_(plan, outputs_, player_, *this,
              {.sound = true, .scenes = true, .keep_states = true}) {
  if (resume) runner_.resumeFrom(*resume);
}

SteppedShow::~SteppedShow() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    unloading_ = true;
    turn_ = Turn::show;
  }
  turned_.notify_all();
  thread_.join();
}

bool SteppedShow::advance(const std::vector<KeyPress>& keys) {
  if (ended_) {
    samples_.clear();
    return false;
  }
  std::unique_lock lock(mutex_);
  samples_.clear();
  typing_ = &keys;
  if (!thread_.joinable()) {
    turn_ = Turn::show;
    thread_ = std::thread([this] { runShow(); });
    turned_.wait(lock, [this] { return turn_ == Turn::core; });
  } else {
    handOver(lock, Turn::show);
  }
  typing_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return !ended_;
}

std::optional<std::string> SteppedShow::state() const {
  if (!frame_ || ended_) return std::nullopt;
  // The show's thread waits in onFrame, so the runner stands still at the frame last reached.
  return encodeShowState(runner_.state());
}

void SteppedShow::handOver(std::unique_lock<std::mutex>& lock, Turn to) {
  turn_ = to;
  turned_.notify_all();
  turned_.wait(lock, [this, to] { return turn_ != to; });
}

void SteppedShow::runShow() {
  try {
    runner_.run();
  } catch (const Unloaded&) {
    return;
  } catch (...) {
    const std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    turn_ = Turn::core;
  }
  turned_.notify_all();
}

void SteppedShow::onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  player_.setPosition(cycle);
  pixels_ = screen.pixels();
  std::unique_lock lock(mutex_);
  frame_ = frame;
  handOver(lock, Turn::core);
  if (unloading_) throw Unloaded{};
  // The keys the frontend delivered since this frame was handed go down as it goes on.
  if (typing_ != nullptr) {
    for (const KeyPress& key : *typing_) runner_.typeKey(key);
  }
}

void SteppedShow::onSamples(const std::vector<std::int16_t>& samples) {
  samples_.insert(samples_.end(), samples.begin(), samples.end());
}

}  // namespace zkv
