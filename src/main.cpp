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
    } else {
      runRealtime(options);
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
