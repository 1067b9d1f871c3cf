// SPDX-License-Identifier: GPL-2.0-or-later
// What the page may reach: emulated time up to a day, as links and seeks give it.
#pragma once

#include "machine/timing.h"

namespace zkv {

inline constexpr Cycle web_max_seconds = 86400;
inline constexpr Cycle web_max_cycle = web_max_seconds * timer_hz;

}  // namespace zkv
