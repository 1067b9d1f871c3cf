// SPDX-License-Identifier: GPL-2.0-or-later
// zuklombvrant: reads the command line, picks the host and runs the show.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/cli/command_line.h"
#include "host/headless/headless_host.h"
#include "host/run/stop_signals.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"

int main(int argc, char** argv) {
  using namespace zkv;
  try {
    // Inside the try: an allocation that fails here is one line and exit 1 as anywhere else.
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options = parseCommandLine(args);
    readEnvironment(options, [](const char* name) -> const char* { return std::getenv(name); });
    if (options.help || options.version) {
      const std::string text =
          options.help ? usageText() : std::string("zuklombvrant ") + ZKV_VERSION + "\n";
      // A full disk or a closed pipe must not pass for success.
      errno = 0;
      if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw RunError(std::string("cannot write to standard output: ") +
                       std::strerror(errno != 0 ? errno : EIO));
      }
      return 0;
    }
    installStopSignals();
    if (options.headless) {
      runHeadless(options.show, options.outputs);
    } else if (options.terminal) {
      runTerminal(options.show, options.outputs, options.realtime, options.terminal_graphics);
    } else {
      try {
        runWindow(options.show, options.outputs, options.realtime, options.window);
      } catch (const NoDisplayError& e) {
        // No window to open: the terminal the program was started from serves, if there is one.
        if (!standardOutputIsTerminal()) {
          throw NoDisplayError(std::string(e.what()) + ", or play in a terminal with --terminal");
        }
        runTerminal(options.show, options.outputs, options.realtime, options.terminal_graphics,
                    "no display; playing in the terminal (--terminal)");
      }
    }
  } catch (const ExitError& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return e.exitCode();
  } catch (const std::bad_alloc&) {
    // Every output of the run was removed on the way here, as for any failure.
    std::fputs("zuklombvrant: out of memory: nothing of the run was kept\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    // A write that a second stop signal broke off is the abandoned run, not a failing disk.
    std::fprintf(
        stderr, "zuklombvrant: %s\n",
        abandonSignalled() ? "stopped a second time: the run's outputs were removed" : e.what());
    return 1;
  }
  // What went to standard error (warnings, progress) must have arrived too.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) return 1;
  return 0;
}
