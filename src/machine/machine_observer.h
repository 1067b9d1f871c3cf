// SPDX-License-Identifier: GPL-2.0-or-later
// What a host sees of the running machine: displayed frames, the speaker's sound and trace events.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/screen.h"
#include "machine/trace_event.h"

namespace zkv {

class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  // Display frame `frame` starts at `cycle`: the monitor shows `screen` as it is now. Called
  // by the machine's clock in cycle order; a host may pace, capture or stop the run here.
  virtual void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) = 0;
  // Whether the speaker's sound is wanted; without it the speaker is not rendered at all.
  virtual bool wantsSound() const { return false; }
  // Speaker samples as they become final, in order: at every frame start, before frameStarted,
  // and the last ones at the exit. Called by the machine's clock.
  virtual void soundReady(const std::vector<std::int16_t>& /*samples*/) {}
  // Whether trace events are wanted at all (building them costs a little).
  virtual bool wantsTrace() const { return false; }
  // One trace event, in cycle order. Called by the machine as the events happen.
  virtual void traced(const TraceEvent&) {}
};

}  // namespace zkv
