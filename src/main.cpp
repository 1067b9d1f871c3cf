// zuklombvrant: reads the command line, picks the host and runs the show.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/headless_host.h"
#include "host/realtime_host.h"
#include "host/run_outputs.h"
#include "host/stop_signals.h"

int main(int argc, char** argv) {
  using namespace zkv;
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = parseCommandLine(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("zuklombvrant %s\n", ZKV_VERSION);
    return 0;
  }
  installStopSignals();
  try {
    if (options.headless) {
      runHeadless(options);
    } else {
      runRealtime(options);
    }
  } catch (const OutputError& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return 2;
  } catch (const NoDisplayError& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
    return 1;
  }
  return 0;
}
