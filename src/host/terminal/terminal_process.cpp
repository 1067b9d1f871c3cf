// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_process.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

extern char** environ;

namespace zkv {

bool writesToTerminal(const std::string& path) {
  if (path.empty()) return false;
  if (path == "-") return true;
  struct stat terminal {};
  if (fstat(STDOUT_FILENO, &terminal) != 0) return false;
  struct stat target {};
  if (stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return false;
  // The terminal's own device under any name, or /dev/tty, the controlling terminal.
  return target.st_rdev == terminal.st_rdev || target.st_rdev == makedev(5, 0);
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

char** processEnvironment() {
  return environ;
}

}  // namespace zkv
