// Everything a run writes: --frames, --wav, --trace and --record, opened before the show
// starts and completed (renamed into place) when it ends. Shared by both hosts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "machine/screen.h"
#include "machine/trace_event.h"

namespace zkv {

class TraceWriter;
class WavWriter;
class VideoSink;
class FramePool;

class RunOutputs {
 public:
  // Checks and opens every output the options name. Throws OutputError.
  explicit RunOutputs(const Options& options);
  ~RunOutputs();  // an unfinished run leaves none of its files behind
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  bool wantsTrace() const { return trace_ != nullptr; }
  bool wantsSound() const { return wav_ != nullptr || video_ != nullptr; }
  bool recording() const { return video_ != nullptr; }
  bool writesFrames() const { return frame_pool_ != nullptr; }
  // Display frame `frame` as it starts. Throws std::runtime_error on a write failure.
  void frame(std::uint64_t frame, const Screen& screen);
  // The next speaker samples, in order.
  void samples(const std::vector<std::int16_t>& samples);
  void traced(const TraceEvent& event);
  // Completes every file. Throws std::runtime_error on failure.
  void finish();

 private:
  std::string frames_dir_;
  unsigned frame_step_ = 1;
  bool created_frames_dir_ = false;
  std::uint64_t frames_to_remove_ = 0;     // frame numbers below this may have been written
  std::unique_ptr<FramePool> frame_pool_;  // encodes and writes the frames on its workers
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<VideoSink> video_;
  bool finished_ = false;
};

}  // namespace zkv
