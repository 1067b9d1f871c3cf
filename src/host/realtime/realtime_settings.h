// SPDX-License-Identifier: GPL-2.0-or-later
// What the realtime loop is told from the environment, for soak runs and tests.
#pragma once

#include <string>

namespace zkv {

struct RealtimeSettings {
  bool pacing_report = false;      // ZKV_PACING_REPORT: the loop reports its pacing at the end
  std::string player_events_path;  // ZKV_PLAYER_EVENTS: the realtime player's events, for tests
};

}  // namespace zkv
