// SPDX-License-Identifier: GPL-2.0-or-later
// The realtime host: the show in a window with its sound, in step with the wall clock.
#pragma once

#include "host/player/show_plan.h"
#include "host/realtime/realtime_settings.h"
#include "host/run/output_request.h"
#include "host/window/window_settings.h"

namespace zkv {

// Opens the window and the sound device and plays the show until it ends. Throws
// NoDisplayError, OutputError before the run, std::runtime_error during it. Called by main.
void runWindow(const ShowPlan& plan, const OutputRequest& outputs, const RealtimeSettings& realtime,
               const WindowSettings& settings);

}  // namespace zkv
