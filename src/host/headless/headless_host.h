// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: no window and no sound device; emulated time runs as fast as it can.
#pragma once

#include "host/player/show_plan.h"
#include "host/run/output_request.h"

namespace zkv {

// Runs the show of `plan` to its end, writing the outputs asked for. Throws OutputError before
// the run and std::runtime_error during it. Called by main for --headless.
void runHeadless(const ShowPlan& plan, const OutputRequest& outputs);

}  // namespace zkv
