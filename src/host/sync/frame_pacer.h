// SPDX-License-Identifier: GPL-2.0-or-later
// Keeps emulated time in step with the wall clock: the wall time at which each cycle is due,
// counted from one anchor so that no rounding adds up over a long run. After a stall (a
// suspended machine, a debugger) the clock re-anchors instead of racing to catch up. Pure.
#pragma once

#include <cstdint>

#include "machine/timing.h"

namespace zkv {

// Wall-clock time in nanoseconds on a steady clock.
using WallNanos = std::int64_t;

// The wall time that a number of emulated cycles lasts, exact to the nanosecond below.
WallNanos nanosForCycles(Cycle cycles);

class FramePacer {
 public:
  // stall_limit_ns: how far behind the wall clock emulated time may fall before re-anchoring.
  explicit FramePacer(WallNanos stall_limit_ns = 100'000'000) : stall_limit_ns_(stall_limit_ns) {}

  // A cycle's wall time, and whether the clock was anchored to it afresh.
  struct Due {
    WallNanos wall_ns = 0;
    bool reanchored = false;
  };
  // When `cycle` is due on the wall clock; the first call, and any call that finds the cycle
  // more than the stall limit overdue, anchors the cycle to `now_ns`. Called by the realtime
  // host at every frame start, before it sleeps; a few integer operations. speed_halves: emulated
  // time per wall time in halves (1 for 1/2x, 2 for 1x, 4 for 2x...); a pacer keeps one speed.
  Due due(Cycle cycle, WallNanos now_ns, int speed_halves = 2);

 private:
  WallNanos stall_limit_ns_;
  bool anchored_ = false;
  Cycle anchor_cycle_ = 0;
  WallNanos anchor_ns_ = 0;
};

}  // namespace zkv
