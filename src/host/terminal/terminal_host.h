// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host: the show in the terminal it was started from, with its sound, in step with
// the wall clock, for machines with no display (a server over ssh, a container, a console).
#pragma once

#include "host/player/show_plan.h"
#include "host/realtime/realtime_settings.h"
#include "host/run/output_request.h"
#include "host/terminal/terminal_graphics.h"

namespace zkv {

// Takes over the terminal, opens the sound device and plays the show until it ends; the
// terminal is put back on every way out. Throws NoDisplayError when standard output is no
// terminal or one that cannot show the picture, UsageError when an output would go into the
// picture, OutputError before the run, std::runtime_error during it. `notice`, if given, is
// printed once the terminal is found fit, before it is taken over. Called by main, for
// --terminal and where there is no display.
void runTerminal(const ShowPlan& plan, const OutputRequest& outputs,
                 const RealtimeSettings& realtime, TerminalGraphics graphics,
                 const char* notice = nullptr);

// Whether standard output is a terminal that the terminal host could play in. Called by main
// to choose the fallback where there is no display.
bool standardOutputIsTerminal();

}  // namespace zkv
