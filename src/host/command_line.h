// The command line: options, their values and how they combine. Parsing only, no file access,
// so that every combination can be checked (and fuzzed) without side effects.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "machine/timing.h"

namespace zkv {

// A command-line mistake: one line for stderr, exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class SyncMode { automatic, display, exact };

struct TimedKey {
  Cycle cycle = 0;
  KeyPress key;
};

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::optional<Cycle> stop_cycle;  // --seconds
  double seconds = 0;
  std::vector<TimedKey> keys;  // in time order, equal times as given
  std::string frames_dir;
  unsigned frame_step = 1;
  std::string wav_path;
  std::string trace_path;
  std::string record_path;
  int record_width = 1600;
  int record_height = 1200;
  bool speaker_filter = true;
  SyncMode sync = SyncMode::automatic;
};

// Reads the arguments after the program name. Throws UsageError on anything malformed,
// unknown or incomplete. Called by main before anything runs.
Options parseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string usageText();

}  // namespace zkv
