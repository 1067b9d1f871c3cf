// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the command line. The input is split at NUL bytes into arguments and
// parsed; parsing never touches the file system, and it either yields options that hold
// together or refuses with one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  try {
    const zkv::Options options = zkv::parseCommandLine(args);
    if (options.help || options.version) return 0;
    // What was accepted holds together.
    if (options.headless && !options.show.stop_cycle && options.show.keys.empty()) __builtin_trap();
    if (options.outputs.frame_step == 0) __builtin_trap();
    for (std::size_t k = 1; k < options.show.keys.size(); ++k) {
      if (options.show.keys[k].cycle < options.show.keys[k - 1].cycle) __builtin_trap();
    }
    if (options.outputs.record_width * 3 != options.outputs.record_height * 4) __builtin_trap();
  } catch (const zkv::UsageError& e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
