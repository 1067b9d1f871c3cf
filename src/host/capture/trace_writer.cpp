// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/trace_writer.h"

#include <cerrno>
#include <cstdio>

namespace zkv {

void TraceWriter::write(const TraceEvent& event) {
  const std::string line = traceLine(event) + '\n';
  // A short count means the write failed; errno is passed on at once, before another call can
  // change it.
  if (std::fwrite(line.data(), 1, line.size(), file_.stream()) != line.size()) file_.fail(errno);
}

}  // namespace zkv
