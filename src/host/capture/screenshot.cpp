// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/screenshot.h"

#include <cstdio>
#include <stdexcept>

#include "host/base/quoted.h"
#include "host/capture/png_writer.h"
#include "host/files/output_file.h"

namespace zkv {

std::string saveScreenshot(const Screen& screen, std::uint64_t frame, const std::string& dir) {
  char first[64];
  std::snprintf(first, sizeof first, "zuklombvrant-%06llu.png",
                static_cast<unsigned long long>(frame));
  // Written whole under a temporary name, then given the first free name: never a half-written
  // picture, never over a file that is there.
  TemporaryNames names;
  OutputFile file(newFileTarget(dir, first), names);
  writePng(file, screen);
  file.finishWriting();
  for (int n = 1; n < 1000; ++n) {
    char name[64];
    if (n == 1) {
      std::snprintf(name, sizeof name, "%s", first);
    } else {
      std::snprintf(name, sizeof name, "zuklombvrant-%06llu-%d.png",
                    static_cast<unsigned long long>(frame), n);
    }
    const std::string path = dir + "/" + name;
    if (file.commitUnlessTaken(path)) return path;
  }
  throw std::runtime_error("cannot find a free name for a screenshot in " + quotedName(dir));
}

}  // namespace zkv
