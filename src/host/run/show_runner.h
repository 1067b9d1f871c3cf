// One run of the show on a fresh machine: keys and the end from the command line, the sound
// rendered as the clock moves, and every frame, sample and trace event handed to the outputs
// and to the host driving it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/cli/command_line.h"
#include "host/run/run_outputs.h"
#include "machine/machine.h"
#include "show/show.h"

namespace zkv {

class ShowRunner : public MachineObserver {
 public:
  // host_wants_sound: render the speaker even if no output needs it (the realtime host).
  ShowRunner(const Options& options, RunOutputs& outputs, bool host_wants_sound);
  ~ShowRunner() override = default;

  // Runs the show to its exit. Write failures propagate.
  void run();
  Machine& machine() { return machine_; }

 protected:
  // Each frame as it starts, after the outputs have it: hosts pace, present and stop here.
  virtual void onFrame(std::uint64_t /*frame*/, Cycle /*cycle*/, const Screen& /*screen*/) {}
  // Speaker samples as they become final, in order.
  virtual void onSamples(const std::vector<std::int16_t>& /*samples*/) {}

 private:
  void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) final;
  bool wantsSound() const final { return sound_wanted_; }
  void soundReady(const std::vector<std::int16_t>& samples) final;
  bool wantsTrace() const final { return outputs_.wantsTrace(); }
  void traced(const TraceEvent& event) final { outputs_.traced(event); }

  RunOutputs& outputs_;
  Machine machine_;
  Show show_;
  bool sound_wanted_;
};

}  // namespace zkv
