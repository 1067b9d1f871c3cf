// SPDX-License-Identifier: GPL-2.0-or-later
// The show advanced one frame at a time, for a frontend that calls its core once per frame (the
// libretro core). The show is one flow of control that returns only at its end, so it runs on a
// thread of its own, and the two hand control to each other strictly in turn: advance() lets
// the show run to its next frame start and waits there, so only one of them ever runs and the
// run is the same as a headless one, frame for frame and sample for sample.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/show_face.h"
#include "host/player/show_runner.h"
#include "host/player/show_state.h"
#include "machine/keyboard.h"

namespace zkv {

class SteppedShow final : private ShowFace {
 public:
  // The show of `plan` from its start, or going on after the frame `resume` was saved at.
  // Nothing runs until the first advance().
  SteppedShow(const ShowPlan& plan, std::optional<ShowState> resume);
  // Ends the show's thread wherever it waits (a frontend unloading or resetting its core).
  ~SteppedShow();
  SteppedShow(const SteppedShow&) = delete;
  SteppedShow& operator=(const SteppedShow&) = delete;

  // Runs the show on to its next frame start, typing `keys` as the frame left goes on. False
  // once the show has ended (the picture stays the last frame's). A failure of the run is
  // rethrown here. Called once per frontend frame; costs the frame's emulation.
  bool advance(const std::vector<KeyPress>& keys);
  // The colour numbers (0..3) of the frame last reached, row by row.
  const Screen::Pixels& pixels() const { return pixels_; }
  // The speaker's samples handed on since the last advance began, in order.
  const std::vector<std::int16_t>& samples() const { return samples_; }
  // The number of the frame last reached, if any.
  std::optional<std::uint64_t> frame() const { return frame_; }
  bool ended() const { return ended_; }
  // The state at the frame last reached, as bytes; none before the first frame or after the
  // show's end. Called between advances.
  std::optional<std::string> state() const;

 private:
  // Thrown from onFrame to leave the show's flow when the core lets go of it.
  struct Unloaded {};
  enum class Turn { core, show };

  void onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) override;
  void onSamples(const std::vector<std::int16_t>& samples) override;
  void runShow();
  // Hands control to the other side and waits until it comes back. Called with lock held.
  void handOver(std::unique_lock<std::mutex>& lock, Turn to);

  NoOutputs outputs_;
  Player player_;
  ShowRunner runner_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable turned_;
  Turn turn_ = Turn::core;
  bool unloading_ = false;
  const std::vector<KeyPress>* typing_ = nullptr;  // the keys advance() was given
  std::exception_ptr failure_;
  Screen::Pixels pixels_{};
  std::vector<std::int16_t> samples_;
  std::optional<std::uint64_t> frame_;
  bool ended_ = false;
};

}  // namespace zkv
