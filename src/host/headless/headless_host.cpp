// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/headless/headless_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "host/player/show_runner.h"
#include "host/run/run_outputs.h"
#include "host/run/stop_signals.h"

namespace zkv {

namespace {

// A recording or a frames folder on a terminal shows how far it has got, about twice a
// second: the share done, the speed in multiples of real time and the wall time left; and one
// last line once every file is complete.
class HeadlessProgress final : public ShowFace {
 public:
  HeadlessProgress(const ShowPlan& plan, const RunOutputs& outputs)
      : label_(outputs.recording() ? "recording" : "frames"),
        progress_((outputs.recording() || outputs.writesFrames()) && ::isatty(STDERR_FILENO) == 1),
        seconds_(plan.stop_cycle ? static_cast<double>(*plan.stop_cycle) / timer_hz : 0) {}
  HeadlessProgress(const HeadlessProgress&) = delete;
  HeadlessProgress& operator=(const HeadlessProgress&) = delete;

  ~HeadlessProgress() {
    if (shown_) std::fputc('\n', stderr);
  }

  // The whole run's speed, once the outputs are complete. Called by runHeadless.
  void showDone() {
    if (!progress_) return;
    const double wall = secondsSince(start_);
    const double speed = wall > 0 ? emulated_s_ / wall : 0;
    std::fprintf(stderr, "\r%s: %5.1f%%  %.1fx real time  done in %.1f s   ", label_, 100.0, speed,
                 wall);
    shown_ = true;
  }

 private:
  bool stopAsked() const override { return stopSignalled(); }
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen&) override {
    emulated_s_ = static_cast<double>(cycle) / static_cast<double>(timer_hz);
    if (!progress_ || frame % 30 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double wall = secondsSince(start_);
    const double speed = wall > 0 ? emulated_s_ / wall : 0;
    if (seconds_ > 0) {
      const double left = speed > 0 ? (seconds_ - emulated_s_) / speed : 0;
      std::fprintf(stderr, "\r%s: %5.1f%%  %.1fx real time  %.0f s left   ", label_,
                   100.0 * emulated_s_ / seconds_, speed, left);
    } else {
      std::fprintf(stderr, "\r%s: %.1f s  %.1fx real time   ", label_, emulated_s_, speed);
    }
    shown_ = true;
  }

  static double secondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
  }

  const char* label_;
  bool progress_;
  double seconds_;
  double emulated_s_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
};

}  // namespace

void runHeadless(const ShowPlan& plan, const OutputRequest& request) {
  RunOutputs outputs(request, plan.stop_cycle);
  HeadlessProgress progress(plan, outputs);
  Player player(plan.stop_cycle);
  ShowRunner runner(plan, outputs, player, progress);
  runner.run();
  outputs.finish();
  progress.showDone();
}

}  // namespace zkv
