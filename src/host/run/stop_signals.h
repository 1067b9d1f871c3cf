// SPDX-License-Identifier: GPL-2.0-or-later
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run from outside, through the show's own exit path;
// a second stop abandons it. The same signal again within 200 ms, or any SIGHUP after a SIGHUP,
// is the first stop told twice (timeout's signal to the process and to its group; the shell's
// and the kernel's hang-up of a closed terminal), not a second one. SIGPIPE and SIGXFSZ are
// ignored, so that a closed reader or a file size limit is a write error like any other.
#pragma once

namespace zkv {

// Installs the handlers and ignores SIGPIPE and SIGXFSZ. Called once by main before a run.
void installStopSignals();
// True once a stop signal has arrived. Polled by the hosts at every frame.
bool stopSignalled();
// True once a second stop signal has arrived: the run is abandoned and its outputs removed.
// Polled while the outputs finish, and by FFmpeg's writes through the video target.
bool abandonSignalled();

}  // namespace zkv
