#include "host/run/stop_signals.h"

#include <csignal>

namespace zkv {

namespace {
// The one piece of global state outside the show: a signal can only reach a flag.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void onStopSignal(int) {
  stop_requested = 1;
}
}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);  // the terminal went away
}

bool stopSignalled() {
  return stop_requested != 0;
}

}  // namespace zkv
