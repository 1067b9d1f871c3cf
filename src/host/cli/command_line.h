// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: options, their values and how they combine. Parsing only, no file access,
// so that every combination can be checked (and fuzzed) without side effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/cli/exit_errors.h"
#include "host/picture/scale_mode.h"
#include "host/player/show_plan.h"
#include "host/sync/sync_mode.h"
#include "machine/keyboard.h"
#include "machine/timing.h"

namespace zkv {

// --lossless: an .mkv's picture through FFV1 (archival, the default) or x264's lossless RGB (fast).
enum class RecordLossless { archival, fast };

// How the terminal host draws: as the terminal's own detection finds, or forced.
// blocks: symbols from the basic block elements only (the Linux console's, code page 437's).
enum class TerminalGraphics { automatic, symbols, blocks, sixel, kitty, iterm };

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::optional<Cycle> stop_cycle;  // --seconds
  std::vector<TimedKey> keys;       // in time order, equal times as given
  std::string frames_dir;
  unsigned frame_step = 1;
  std::string wav_path;
  std::string trace_path;
  std::string record_path;
  int record_width = 1600;
  int record_height = 1200;
  RecordLossless lossless = RecordLossless::archival;  // --lossless
  int video_threads = 0;  // ZKV_VIDEO_THREADS: the encoders' threads, 0 for one per core
  bool speaker_filter = true;
  SyncMode sync = SyncMode::automatic;
  bool pacing_report = false;      // ZKV_PACING_REPORT: the window reports its pacing at the end
  std::string player_events_path;  // ZKV_PLAYER_EVENTS: the realtime player's events, for tests
  bool terminal = false;           // --terminal: play in the terminal instead of a window
  TerminalGraphics terminal_graphics = TerminalGraphics::automatic;  // --terminal-graphics
  std::optional<Cycle> start_cycle;    // --start: the run begins (outputs and window) here
  bool fullscreen = false;             // --fullscreen
  ScaleMode scale = ScaleMode::sharp;  // --scale
  unsigned frame_threads = 0;  // ZKV_FRAME_THREADS: --frames' PNG workers, 0 for one per core
};

// The most PNG workers --frames starts, whatever ZKV_FRAME_THREADS or the core count says: more
// only add threads waiting for the one show thread that feeds them.
inline constexpr unsigned max_frame_threads = 64;

// Reads the arguments after the program name. Throws UsageError on anything malformed,
// unknown or incomplete. Called by main before anything runs.
Options parseCommandLine(const std::vector<std::string>& args);

// The knobs that come from the environment rather than the command line (ZKV_VIDEO_THREADS,
// ZKV_PACING_REPORT, ZKV_FRAME_THREADS, ZKV_PLAYER_EVENTS), read once through `lookup` (getenv in
// main). A malformed value is ignored; ZKV_FRAME_THREADS above max_frame_threads counts as
// max_frame_threads.
void readEnvironment(Options& options, const char* (*lookup)(const char*));

// What the show's run is given from the options: --keys, --start, --seconds, --speaker-filter.
ShowPlan showPlanOf(const Options& options);

// The --help text.
std::string usageText();

}  // namespace zkv
