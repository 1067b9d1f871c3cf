// SPDX-License-Identifier: GPL-2.0-or-later
// Where a run's frames, sound and trace go: the files of a run on the command line, nothing at
// all for a web page or a test. The show's runner hands each on as the emulated timeline is
// played (a quiet stretch before a seek's landing hands nothing).
#pragma once

#include <cstdint>
#include <vector>

#include "machine/screen.h"
#include "machine/trace_event.h"

namespace zkv {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  // Whether the trace, and the sound, are wanted at all (the machine renders neither for
  // nothing). Asked once, when the runner starts.
  virtual bool wantsTrace() const = 0;
  virtual bool wantsSound() const = 0;
  // Display frame `frame` as it starts. A write failure throws and ends the run.
  virtual void frame(std::uint64_t frame, const Screen& screen) = 0;
  // The next speaker samples, in order.
  virtual void samples(const std::vector<std::int16_t>& samples) = 0;
  // The next trace event, in cycle order (a seek's landing adds a `seek` event).
  virtual void traced(const TraceEvent& event) = 0;
};

// A run that writes nothing.
class NoOutputs final : public OutputSink {
 public:
  bool wantsTrace() const override { return false; }
  bool wantsSound() const override { return false; }
  void frame(std::uint64_t, const Screen&) override {}
  void samples(const std::vector<std::int16_t>&) override {}
  void traced(const TraceEvent&) override {}
};

}  // namespace zkv
