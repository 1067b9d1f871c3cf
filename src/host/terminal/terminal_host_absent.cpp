// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal player in a build without it (the Windows build): a clear line instead.
#include "host/base/exit_errors.h"
#include "host/terminal/terminal_host.h"

namespace zkv {

void runTerminal(const ShowPlan&, const OutputRequest&, const RealtimeSettings&, TerminalGraphics,
                 const char*) {
  throw UsageError("--terminal is not in this build: play with --headless");
}

// No terminal face to fall back to when there is no window.
bool standardOutputIsTerminal() {
  return false;
}

}  // namespace zkv
