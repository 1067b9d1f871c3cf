// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/timing.h"

#include <cmath>

namespace zkv {

// Converts seconds to the nearest timer cycle: 0.5 s gives 596591.
Cycle cycleAtSeconds(double seconds) {
  return static_cast<Cycle>(std::llround(seconds * static_cast<double>(timer_hz)));
}

}  // namespace zkv
