// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/realtime/player_events.h"

#include <cerrno>
#include <cstring>

namespace zkv {

PlayerEvents::PlayerEvents(const std::string& path) {
  if (path.empty()) return;
  // Binary: lines end in \n on Windows too, as the trace's do, for the tests that read them.
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) {
    std::fprintf(stderr, "zuklombvrant: warning: cannot write the player's events to %s: %s\n",
                 path.c_str(), std::strerror(errno));
  }
}

void PlayerEvents::note(WallNanos since_start_ns, std::string_view event) {
  if (!file_) return;
  // A string_view need not be null-terminated, so its length bounds the print; 1500000 ns prints
  // as 1.500.
  std::fprintf(file_.get(), "%.3f %.*s\n", static_cast<double>(since_start_ns) * 1e-6,
               static_cast<int>(event.size()), event.data());
  std::fflush(file_.get());
}

}  // namespace zkv
