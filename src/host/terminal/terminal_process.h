// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal host asks of the process around it: where its standard streams go and its
// environment. One file per platform (terminal_process.cpp, terminal_process_windows.cpp).
#pragma once

#include <string>

namespace zkv {

// Whether an output at `path` ("-" for standard output) would be written into the terminal's
// picture: standard output, the terminal's own device under any name, the controlling terminal
// (on Windows the console's names). Called by runTerminal for each output asked for.
bool writesToTerminal(const std::string& path);

// Whether standard error is a terminal (a person reads it) rather than a log. Called by the
// terminal host at the end of a run.
bool standardErrorIsTerminal();

// The process's environment, as `name=value` strings ending in a null. Called once by
// runTerminal, for the terminal's facts and chafa's database.
char** processEnvironment();

}  // namespace zkv
