#include "host/capture/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/capture/png_writer.h"

namespace zkv {

std::string saveScreenshot(const Screen& screen, std::uint64_t frame, const std::string& dir) {
  for (int n = 1; n < 1000; ++n) {
    char name[64];
    if (n == 1) {
      std::snprintf(name, sizeof name, "zuklombvrant-%06llu.png",
                    static_cast<unsigned long long>(frame));
    } else {
      std::snprintf(name, sizeof name, "zuklombvrant-%06llu-%d.png",
                    static_cast<unsigned long long>(frame), n);
    }
    const std::string path = dir + "/" + name;
    // Taking the name first, so that two screenshots never write the same file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw std::runtime_error("cannot save a screenshot as " + path + ": " + std::strerror(errno));
    }
    ::close(fd);
    try {
      writePng(path, screen);
    } catch (...) {
      ::unlink(path.c_str());
      throw;
    }
    return path;
  }
  throw std::runtime_error("cannot find a free name for a screenshot in " + dir);
}

}  // namespace zkv
