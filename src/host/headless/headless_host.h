// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: no window and no sound device; emulated time runs as fast as it can.
#pragma once

#include "host/cli/command_line.h"

namespace zkv {

// Runs the show to its end, writing the outputs the options name. Throws OutputError before
// the run and std::runtime_error during it. Called by main for --headless.
void runHeadless(const Options& options);

}  // namespace zkv
