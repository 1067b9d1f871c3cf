// zuklombvrant: reads the command line, picks the host and runs the show.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/cli/exit_errors.h"
#include "host/headless/headless_host.h"
#include "host/run/stop_signals.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_session.h"
#include "host/window/realtime_host.h"

int main(int argc, char** argv) {
  using namespace zkv;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    Options options = parseCommandLine(args);
    readEnvironment(options, [](const char* name) -> const char* { return std::getenv(name); });
    if (options.help) {
      std::fputs(usageText().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::printf("zuklombvrant %s\n", ZKV_VERSION);
      return 0;
    }
    installStopSignals();
    if (options.headless) {
      runHeadless(options);
    } else if (options.terminal) {
      runTerminal(options);
    } else {
      try {
        runRealtime(options);
      } catch (const NoDisplayError& e) {
        // No window to open: the terminal the program was started from serves, if there is one.
        if (!standardOutputIsTerminal()) {
          throw NoDisplayError(std::string(e.what()) + ", or play in a terminal with --terminal");
        }
        std::fputs("zuklombvrant: no display; playing in the terminal (--terminal)\n", stderr);
        runTerminal(options);
      }
    }
  } catch (const ExitError& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return e.exitCode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return 1;
  }
  return 0;
}
