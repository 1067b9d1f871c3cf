// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sync/sync_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/timing.h"

namespace zkv {

namespace {

// The whole multiple of the frame rate nearest to a refresh rate (at least 1).
int nearestMultiple(double refresh_hz) {
  // A 24 Hz display gives 24 / 59.92 = 0.4, which rounds to 0; the floor of 1 keeps the wanted
  // rate in chooseSync above zero.
  return std::max(1, static_cast<int>(std::lround(refresh_hz / show_frame_rate_hz)));
}

}  // namespace

bool shouldMeasureVsync(SyncMode mode, int reported_refresh_hz) {
  // Display mode is measured whatever rate is reported, even none, so that chooseSync decides on a
  // real figure.
  if (mode == SyncMode::display) return true;
  if (mode == SyncMode::exact || reported_refresh_hz <= 0) return false;
  const int n = nearestMultiple(reported_refresh_hz);
  // The reported rate is a whole number, so the check is loose: 59 passes (0.92 off), 144 does not
  // (n = 2, 24 off).
  return std::fabs(reported_refresh_hz - n * show_frame_rate_hz) <= 1.0;
}

SyncPlan chooseSync(SyncMode mode, double measured_refresh_hz) {
  if (mode == SyncMode::exact) return {};
  if (measured_refresh_hz > 0) {
    const int n = nearestMultiple(measured_refresh_hz);
    const double wanted_hz = n * show_frame_rate_hz;
    // The tolerance is relative and so grows with n: about 0.3 Hz at 59.92, 0.6 Hz at 119.84.
    if (std::fabs(measured_refresh_hz - wanted_hz) <= 0.005 * wanted_hz) return {true, n, {}};
  }
  // Automatic falls back silently; the warnings below are for display mode.
  if (mode == SyncMode::automatic) return {};
  char line[160];
  if (measured_refresh_hz > 0) {
    std::snprintf(line, sizeof line,
                  "warning: the display refreshes at %.2f Hz, not at 59.92 Hz or a multiple of "
                  "it; pacing by the wall clock (--sync exact)",
                  measured_refresh_hz);
  } else {
    std::snprintf(line, sizeof line,
                  "warning: no vsync could be measured on this display; pacing by the wall "
                  "clock (--sync exact)");
  }
  return {false, 1, line};
}

}  // namespace zkv
