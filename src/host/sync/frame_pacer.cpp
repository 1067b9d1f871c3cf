// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sync/frame_pacer.h"

#include <algorithm>

namespace zkv {

WallNanos nanosForCycles(Cycle cycles) {
  // Whole seconds first, so that the product cannot overflow in a run of any length.
  constexpr Cycle nanos_per_second = 1'000'000'000;
  return static_cast<WallNanos>((cycles / timer_hz) * nanos_per_second +
                                (cycles % timer_hz) * nanos_per_second / timer_hz);
}

FramePacer::Due FramePacer::due(Cycle cycle, WallNanos now_ns, int speed_halves) {
  if (anchored_ && cycle >= anchor_cycle_) {
    const WallNanos at =
        anchor_ns_ + nanosForCycles(cycle - anchor_cycle_) * 2 / std::max(speed_halves, 1);
    if (now_ns - at <= stall_limit_ns_) return Due{at, false};
  }
  anchored_ = true;
  anchor_cycle_ = cycle;
  anchor_ns_ = now_ns;
  return Due{now_ns, true};
}

}  // namespace zkv
