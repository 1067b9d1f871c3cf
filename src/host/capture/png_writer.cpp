// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/png_writer.h"

#include <unistd.h>

#include <cerrno>

#include "host/capture/png_encoder.h"

namespace zkv {

void writePngBytes(OutputFile& file, const std::vector<std::uint8_t>& png) {
  // Plain system calls: at hundreds of frames a second, stdio's buffering only adds a copy.
  const std::uint8_t* next = png.data();
  std::size_t left = png.size();
  while (left > 0) {
    const ssize_t written = ::write(file.descriptor(), next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) file.fail(written < 0 ? errno : ENOSPC);
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

void writePng(OutputFile& file, const Screen& screen) {
  writePngBytes(file, encodePng(screen));
}

}  // namespace zkv
