// SPDX-License-Identifier: GPL-2.0-or-later
// The one door of the realtime loop to the wall clock: reading it and sleeping on it. The
// programs use the steady clock; a test hands the loop a clock of its own and moves it by hand,
// so that the whole loop runs without a wall-clock second passing.
#pragma once

#include "host/sync/frame_pacer.h"

namespace zkv {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // The wall time now, in nanoseconds. Called by the realtime loop at every frame.
  virtual WallNanos now() const = 0;
  // Sleeps until now() reaches wall_ns (returns at once if it has). Called by the realtime loop
  // where emulated time is ahead of the wall clock.
  virtual void sleepUntil(WallNanos wall_ns) = 0;
};

// The steady clock of the machine; it holds no state of its own.
class SteadyWallClock final : public WallClock {
 public:
  WallNanos now() const override;
  void sleepUntil(WallNanos wall_ns) override;
};

// The wall clock now, on the steady clock. Called by hosts that keep their own wall time (the
// terminal's held fast-forward key); a clock read.
WallNanos wallNowNanos();

}  // namespace zkv
