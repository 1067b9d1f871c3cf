// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/base/usable_cores.h"

#include <sched.h>

#include <thread>

namespace zkv {

// Counts the CPUs in the calling thread's affinity mask, falling back to the standard library's
// figure.
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails with EINVAL when the kernel's mask is larger than cpu_set_t, hence the fallback.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  // The library may report 0 for unknown, which would leave FramePool without workers.
  return reported > 0 ? reported : 1;
}

}  // namespace zkv
