// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/stop_signals.h"

#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace zkv {

namespace {
// The one piece of global state outside the show: a signal can only reach a flag. It counts
// the stops, up to two, and remembers the first signal and when it came, so that the system's
// repeat of the same stop is not taken for a second one.
volatile std::sig_atomic_t stops_received = 0;
volatile std::sig_atomic_t first_signal = 0;
std::atomic<std::int64_t> first_signal_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The same signal again within this is the same stop delivered twice: GNU timeout sends its
// SIGTERM to the program and then to its process group, a service manager to the process and
// its group. A person's second Ctrl+C or kill comes later than this.
constexpr std::int64_t same_stop_grace_ns = 200'000'000;

extern "C" void onStopSignal(int, siginfo_t*, void*);

// The first signal restarts what it interrupts, so that a write to a slow reader goes on and
// the run ends at its next frame; after it, a signal interrupts a blocked write instead, so
// that a second one abandons the run at once.
void installHandler(int flags) {
  struct sigaction action {};
  action.sa_sigaction = onStopSignal;
  action.sa_flags = flags | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (const int s : stop_signals) sigaddset(&action.sa_mask, s);
  for (const int s : stop_signals) sigaction(s, &action, nullptr);
}

std::int64_t nowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A hang-up is one event however many times it is told: the shell passes its SIGHUP on to its
// jobs and the kernel sends its own as the terminal closes, at any distance apart.
bool sameStop(int signal, std::int64_t at_ns) {
  if (signal != first_signal) return false;
  return signal == SIGHUP || at_ns - first_signal_ns.load() < same_stop_grace_ns;
}

extern "C" void onStopSignal(int signal, siginfo_t*, void*) {
  const std::int64_t at_ns = nowNs();
  if (stops_received == 0) {
    first_signal = signal;
    first_signal_ns.store(at_ns);
    stops_received = 1;
    installHandler(0);  // sigaction is async-signal-safe
  } else if (stops_received == 1 && !sameStop(signal, at_ns)) {
    stops_received = 2;
  }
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
