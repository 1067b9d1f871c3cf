// SPDX-License-Identifier: GPL-2.0-or-later
// The stop signals on Windows: Ctrl+C, Ctrl+Break and the console's closing, logging off or
// shutting down, through the console's control handler. The first ends the run through the
// show's own exit path; a second, from a person, abandons it. Windows delivers each event once,
// so no repeat has to be told apart.
#include <windows.h>

#include <atomic>

#include "host/run/stop_signals.h"

namespace zkv {

namespace {
// The one piece of global state outside the show: the handler runs on a thread of its own and
// can only reach a flag. It counts the stops, up to two.
std::atomic<int> stops_received{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int seen = stops_received.load();
      while (seen < 2 && !stops_received.compare_exchange_weak(seen, seen + 1)) {
      }
      // A closing console ends the process when the handler returns: wait, as Windows allows
      // for a few seconds, until the run has landed its outputs or removed them.
      if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}
}  // namespace

void installStopSignals() {
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopSignalled() {
  return stops_received.load() != 0;
}

bool abandonSignalled() {
  return stops_received.load() >= 2;
}

}  // namespace zkv
