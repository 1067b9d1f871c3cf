// SPDX-License-Identifier: GPL-2.0-or-later
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "host/files/write_at.h"

namespace zkv {

ssize_t writeAt(int fd, const void* bytes, std::size_t size, off_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD written = 0;
  const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  // A handle opened without overlapped I/O writes at the offset given and moves its position:
  // put it back, so that the descriptor stays where it was.
  const off_t position = ::_lseeki64(fd, 0, SEEK_CUR);
  if (!::WriteFile(handle, bytes, asked, &written, &at)) {
    errno = EIO;
    return -1;
  }
  if (position >= 0) ::_lseeki64(fd, position, SEEK_SET);
  return static_cast<ssize_t>(written);
}

}  // namespace zkv
