// SPDX-License-Identifier: GPL-2.0-or-later
// A write at a given offset that leaves the descriptor's position where it was, as the WAV's
// sizes are written over its start at the end. One file per platform.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zkv {

// Writes up to size bytes at offset; returns how many, or -1 with errno set.
ssize_t writeAt(int fd, const void* bytes, std::size_t size, off_t offset);

}  // namespace zkv
