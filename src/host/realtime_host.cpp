/*
 * Refuses each realtime run with NoDisplayError, whatever the options say.
 */
#include "host/realtime_host.h"

namespace zkv {

void runRealtime(const Options&) {
  throw NoDisplayError("the window is not built yet: render with --headless and --frames, --wav or --record");
}

}  // namespace zkv
