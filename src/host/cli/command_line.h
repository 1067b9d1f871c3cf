// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: options, their values and how they combine. Parsing only, no file access,
// so that every combination can be checked (and fuzzed) without side effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/player/show_plan.h"
#include "host/realtime/realtime_settings.h"
#include "host/run/output_request.h"
#include "host/terminal/terminal_graphics.h"
#include "host/window/window_settings.h"

namespace zkv {

// What the command line asks for, in the parts that each room it goes to takes.
struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool terminal = false;  // --terminal: play in the terminal instead of a window
  ShowPlan show;          // --keys, --start, --seconds, --speaker-filter
  OutputRequest outputs;  // --frames, --wav, --trace, --record and their partners
  RealtimeSettings realtime;
  WindowSettings window;  // --sync, --fullscreen, --scale
  TerminalGraphics terminal_graphics = TerminalGraphics::automatic;  // --terminal-graphics
};

// Reads the arguments after the program name. Throws UsageError on anything malformed,
// unknown or incomplete. Called by main before anything runs.
Options parseCommandLine(const std::vector<std::string>& args);

// The knobs that come from the environment rather than the command line (ZKV_VIDEO_THREADS,
// ZKV_PACING_REPORT, ZKV_FRAME_THREADS, ZKV_PLAYER_EVENTS), read once through `lookup` (getenv in
// main). A malformed value is ignored; ZKV_FRAME_THREADS above the frame pool's most counts
// as that most.
void readEnvironment(Options& options, const char* (*lookup)(const char*));

// The --help text.
std::string usageText();

}  // namespace zkv
