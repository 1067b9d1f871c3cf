// SPDX-License-Identifier: GPL-2.0-or-later
// --trace FILE: one JSON object per line, in cycle order.
#pragma once

#include "host/capture/trace_line.h"
#include "host/files/output_file.h"
#include "machine/trace_event.h"

namespace zkv {

class TraceWriter {
 public:
  // Writes into file, which the caller owns and commits. Called by RunOutputs.
  explicit TraceWriter(OutputFile& file) : file_(file) {}

  // Appends one event's line. Throws std::runtime_error with one line on a write failure.
  void write(const TraceEvent& event);
  // Flushes and closes the file under its temporary name.
  void finish() { file_.finishWriting(); }

 private:
  OutputFile& file_;
};

}  // namespace zkv
