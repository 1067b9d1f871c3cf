// SPDX-License-Identifier: GPL-2.0-or-later
#include <windows.h>

#include "host/base/usable_cores.h"

namespace zkv {

// The processors of every group this process may run on, at least 1.
unsigned usableCores() {
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace zkv
