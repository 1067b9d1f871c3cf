// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/files/write_at.h"

#include <unistd.h>

namespace zkv {

ssize_t writeAt(int fd, const void* bytes, std::size_t size, off_t offset) {
  // One call with no seek, so threads sharing fd cannot disturb each other's offset.
  return ::pwrite(fd, bytes, size, offset);
}

}  // namespace zkv
