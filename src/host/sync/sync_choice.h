// SPDX-License-Identifier: GPL-2.0-or-later
// How the realtime host paces the show: by the wall clock (exact), or by the display's own
// refresh (display), which is taken only where the measured refresh is within 0.5% of the
// show's 59.92 Hz frame rate or a whole multiple of it. Pure.
#pragma once

#include <string>

#include "host/sync/sync_mode.h"

namespace zkv {

// How the realtime host paces and presents.
struct SyncPlan {
  bool display = false;         // paced by the display's refresh through vsync
  int refreshes_per_frame = 1;  // with display: each frame shown this many times
  std::string warning;          // one line for stderr, or empty
};

// Whether the display's vsync is worth measuring: always for --sync display; for auto only
// when the display reports (in whole hertz, as it does) a refresh within 1 Hz of a whole
// multiple of 59.92 Hz. Called once before the window's presenter is chosen.
bool shouldMeasureVsync(SyncMode mode, int reported_refresh_hz);

// The plan, from the refresh rate measured through vsync (0 if none was measured). Called once,
// after shouldMeasureVsync (with 0 where it said no).
SyncPlan chooseSync(SyncMode mode, double measured_refresh_hz);

}  // namespace zkv
