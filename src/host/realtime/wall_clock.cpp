// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/realtime/wall_clock.h"

#include <chrono>
#include <thread>

namespace zkv {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The count runs from the steady clock's own epoch, so it means nothing as a date.
WallNanos wallNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

WallNanos SteadyWallClock::now() const {
  return wallNowNanos();
}

void SteadyWallClock::sleepUntil(WallNanos wall_ns) {
  // wall_ns must come from this same clock, as wallNowNanos() gives it.
  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(wall_ns)));
}

}  // namespace zkv
