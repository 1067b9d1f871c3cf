#include "host/run/show_runner.h"

#include "host/run/stop_signals.h"

namespace zkv {

ShowRunner::ShowRunner(const Options& options, RunOutputs& outputs, bool host_wants_sound)
    : outputs_(outputs),
      machine_(MachineOptions{reference_costs, options.speaker_filter, 0}),
      show_(machine_),
      sound_wanted_(host_wants_sound || outputs.wantsSound()) {
  for (const TimedKey& key : options.keys) machine_.scheduleKey(key.cycle, key.key);
  if (options.stop_cycle) machine_.setStopCycle(*options.stop_cycle);
  machine_.setObserver(this);
}

void ShowRunner::run() {
  try {
    show_.runShow();
  } catch (const ShowExit&) {
  }
}

void ShowRunner::soundReady(const std::vector<std::int16_t>& samples) {
  outputs_.samples(samples);
  onSamples(samples);
}

void ShowRunner::frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  outputs_.frame(frame, screen);
  onFrame(frame, cycle, screen);
  if (stopSignalled()) machine_.requestStop();
}

}  // namespace zkv
