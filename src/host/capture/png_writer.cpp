#include "host/capture/png_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/capture/png_encoder.h"

namespace zkv {

void writePng(const std::string& path, const Screen& screen) {
  writePngBytes(path, encodePng(screen), path);
}

void writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png,
                   const std::string& report_path) {
  // Plain system calls: at hundreds of frames a second, stdio's buffering only adds a copy.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + report_path + ": " + std::strerror(errno));
  const std::uint8_t* next = png.data();
  std::size_t left = png.size();
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + report_path + ": " + std::strerror(error));
  }
}

}  // namespace zkv
