// SPDX-License-Identifier: GPL-2.0-or-later
// What a run of the show is given before it starts: the keys typed at their cycles, where the
// run begins and ends, and the speaker's filter. The command line makes one (--keys, --start,
// --seconds, --speaker-filter); a web page makes its own.
#pragma once

#include <optional>
#include <vector>

#include "machine/keyboard.h"
#include "machine/timing.h"

namespace zkv {

struct TimedKey {
  Cycle cycle = 0;
  KeyPress key;
  template <class Archive>
  void state(Archive& a) {
    a(cycle, key);
  }
};

struct ShowPlan {
  std::vector<TimedKey> keys;        // in time order, equal times as given
  std::optional<Cycle> start_cycle;  // outputs and host get nothing before it
  std::optional<Cycle> stop_cycle;   // the run ends here from outside
  bool speaker_filter = true;
};

}  // namespace zkv
