// SPDX-License-Identifier: GPL-2.0-or-later
// The window in a build without SDL (the Windows build): a clear line instead of a window.
#include "host/base/exit_errors.h"
#include "host/window/window_host.h"

namespace zkv {

void runWindow(const ShowPlan&, const OutputRequest&, const RealtimeSettings&,
               const WindowSettings&) {
  throw UsageError("the window is not in this build: play with --headless");
}

}  // namespace zkv
