// SIGINT and SIGTERM end a run from outside, through the show's own exit path.
#pragma once

namespace zkv {

// Installs the handlers. Called once by main before a run.
void installStopSignals();
// True once SIGINT or SIGTERM has arrived. Polled by the hosts at every frame.
bool stopSignalled();

}  // namespace zkv
