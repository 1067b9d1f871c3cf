// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/stop_signals.h"

#include <csignal>

namespace zkv {

namespace {
// The one piece of global state outside the show: a signal can only reach a flag. It counts
// the stop signals, up to two.
volatile std::sig_atomic_t stops_received = 0;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onStopSignal(int);

// The first signal restarts what it interrupts, so that a write to a slow reader goes on and
// the run ends at its next frame; after it, a signal interrupts a blocked write instead, so
// that a second one abandons the run at once.
void installHandler(int flags) {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (const int s : stop_signals) sigaddset(&action.sa_mask, s);
  for (const int s : stop_signals) sigaction(s, &action, nullptr);
}

extern "C" void onStopSignal(int) {
  if (stops_received < 2) stops_received = stops_received + 1;
  if (stops_received == 1) installHandler(0);  // sigaction is async-signal-safe
}
}  // namespace

void installStopSignals() {
  installHandler(SA_RESTART);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool stopSignalled() {
  return stops_received != 0;
}

bool abandonSignalled() {
  return stops_received >= 2;
}

}  // namespace zkv
