// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sound/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zkv {

// Swaps descriptor 2 itself for /dev/null and back, flushing stdio before each swap so that
// buffered text goes where standard error pointed when it was written.
QuietStderr::QuietStderr() : saved_(::dup(STDERR_FILENO)) {
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  if (null >= 0) ::close(null);
}

QuietStderr::~QuietStderr() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
}

}  // namespace zkv
