#include "host/headless/headless_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "host/run/run_outputs.h"
#include "host/run/show_runner.h"

namespace zkv {

namespace {

// A recording on a terminal shows how far it has got, about twice a second.
class HeadlessRunner final : public ShowRunner {
 public:
  HeadlessRunner(const Options& options, RunOutputs& outputs)
      : ShowRunner(options, outputs, false),
        progress_(outputs.recording() && ::isatty(STDERR_FILENO) == 1),
        seconds_(options.stop_cycle ? static_cast<double>(*options.stop_cycle) / timer_hz : 0) {}

  ~HeadlessRunner() override {
    if (shown_) std::fputc('\n', stderr);
  }

 protected:
  void onFrame(std::uint64_t frame, Cycle cycle, const Screen&) override {
    if (!progress_ || frame % 30 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double emulated = static_cast<double>(cycle) / static_cast<double>(timer_hz);
    const double speed = wall > 0 ? emulated / wall : 0;
    if (seconds_ > 0) {
      const double left = speed > 0 ? (seconds_ - emulated) / speed : 0;
      std::fprintf(stderr, "\rrecording: %5.1f%%  %.1fx real time  %.0f s left   ",
                   100.0 * emulated / seconds_, speed, left);
    } else {
      std::fprintf(stderr, "\rrecording: %.1f s  %.1fx real time   ", emulated, speed);
    }
    shown_ = true;
  }

 private:
  bool progress_;
  double seconds_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
};

}  // namespace

void runHeadless(const Options& options) {
  RunOutputs outputs(options);
  HeadlessRunner runner(options, outputs);
  runner.run();
  outputs.finish();
}

}  // namespace zkv
