// SPDX-License-Identifier: GPL-2.0-or-later
// Every error that ends the program carries the exit code it ends it with, so main maps each
// code in one place and a library's own words are turned into ours where they are caught.
#pragma once

#include <stdexcept>
#include <string>

namespace zkv {

// An error that ends the program: one line for stderr, and the exit code.
class ExitError : public std::runtime_error {
 public:
  ExitError(const std::string& message, int exit_code)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exitCode() const { return exit_code_; }

 private:
  int exit_code_;
};

// A command-line mistake, found before anything runs: exit code 2.
struct UsageError : ExitError {
  explicit UsageError(const std::string& message) : ExitError(message, 2) {}
};

// An output that cannot be written, found before the run: exit code 2.
struct OutputError : ExitError {
  explicit OutputError(const std::string& message) : ExitError(message, 2) {}
};

// A run that cannot start for want of a display: exit code 2.
struct NoDisplayError : ExitError {
  explicit NoDisplayError(const std::string& message) : ExitError(message, 2) {}
};

// A run that a stop signal ended before its show began (an output still waiting for a FIFO's
// reader): nothing was written, and exit code 0, as for any run a signal ends.
struct StoppedError : ExitError {
  explicit StoppedError(const std::string& message) : ExitError(message, 0) {}
};

// A failure while the show runs (a full disk, an encoder error): exit code 1.
struct RunError : ExitError {
  explicit RunError(const std::string& message) : ExitError(message, 1) {}
};

}  // namespace zkv
