// SPDX-License-Identifier: GPL-2.0-or-later
// Everything a run writes: --frames, --wav, --trace and --record, checked and opened before the
// show starts and completed when it ends, all or nothing: every output is finished under its
// temporary name first, and only when all have finished are they given their final names.
// Shared by both hosts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/frames_folder.h"
#include "host/files/output_file.h"
#include "host/files/temporary_names.h"
#include "host/player/output_sink.h"
#include "host/run/output_plan.h"
#include "host/run/output_request.h"
#include "machine/screen.h"
#include "machine/timing.h"
#include "machine/trace_event.h"

namespace zkv {

class TraceWriter;
class WavWriter;
class VideoSink;
class FramePool;

class RunOutputs final : public OutputSink {
 public:
  // Checks every output asked for, then opens them; a run that ends at stop_cycle (--seconds)
  // sizes its WAV for it. Throws OutputError.
  RunOutputs(const OutputRequest& request, std::optional<Cycle> stop_cycle);
  ~RunOutputs();  // an unfinished run leaves none of its files behind
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  bool wantsTrace() const override { return trace_ != nullptr; }
  bool wantsSound() const override { return wav_ != nullptr || video_ != nullptr; }
  bool recording() const { return video_ != nullptr; }
  bool writesFrames() const { return frame_pool_ != nullptr; }
  // Display frame `frame` as it starts. Throws std::runtime_error on a write failure.
  void frame(std::uint64_t frame, const Screen& screen) override;
  // The next speaker samples, in order.
  void samples(const std::vector<std::int16_t>& samples) override;
  void traced(const TraceEvent& event) override;
  // Finishes every file, then gives each its final name. Throws std::runtime_error on failure,
  // RunError when a second stop signal abandons the run; either way nothing is left.
  void finish();

 private:
  void finishAll();
  void commitAll();

  OutputPlan plan_;
  TemporaryNames names_;  // every temporary name of the run, from one seed
  unsigned frame_step_ = 1;
  // The files before the writers that write into them, so that the writers go first.
  std::optional<OutputFile> trace_file_;
  std::optional<OutputFile> wav_file_;
  std::optional<OutputFile> video_file_;
  std::optional<FramesFolder> frames_folder_;  // before the pool that writes into it
  std::unique_ptr<FramePool> frame_pool_;      // encodes and writes the frames on its workers
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<VideoSink> video_;
  bool finished_ = false;
};

}  // namespace zkv
