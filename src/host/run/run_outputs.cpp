// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/run_outputs.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "host/base/exit_errors.h"
#include "host/capture/frame_pool.h"
#include "host/capture/trace_writer.h"
#include "host/capture/wav_writer.h"
#include "host/run/stop_signals.h"
#include "host/video/video_loader.h"

namespace zkv {

namespace {

// Opens before the run: a failure there is an output that cannot be written (exit 2).
template <typename Open>
auto beforeRun(Open open) {
  try {
    return open();
  } catch (const ExitError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw OutputError(e.what());
  }
}

const char* const abandoned_message =
    "stopped a second time before the outputs were complete: none of them was kept";

}  // namespace

RunOutputs::RunOutputs(const OutputRequest& request, std::optional<Cycle> stop_cycle)
    : plan_(planOutputs(request)), frame_step_(request.frame_step) {
  // The module first: one that cannot be loaded stops the run before any file exists.
  std::optional<VideoModule> video_module;
  if (plan_.video) video_module = loadVideoModule();
  const OutputFile::Opening opening{OutputFile::Temporary::unnamed_where_possible, &stopSignalled};
  auto open = [&](std::optional<OutputFile>& file, const OutputTarget& target) {
    beforeRun([&] {
      removeLeftoverTemporaries(target);
      return &file.emplace(target, names_, opening);
    });
  };
  if (plan_.trace) {
    open(trace_file_, *plan_.trace);
    trace_ = std::make_unique<TraceWriter>(*trace_file_);
  }
  if (plan_.wav) {
    open(wav_file_, *plan_.wav);
    beforeRun([&] {
      wav_ = std::make_unique<WavWriter>(*wav_file_, wavLayoutFor(stop_cycle));
      return true;
    });
  }
  if (plan_.video) {
    open(video_file_, *plan_.video);
    const OutputFile& file = *video_file_;
    video_ = openVideo(
        std::move(*video_module),
        {{request.record_path, file.writerUrl(), file.target().shown, file.target().streamed(),
          &abandonSignalled},
         request.record_width,
         request.record_height,
         request.video_threads,
         request.lossless == RecordLossless::fast ? LosslessCodec::x264_rgb : LosslessCodec::ffv1});
  }
  if (plan_.frames) {
    // Every frame under its final name in the frames folder's own staging folder until the
    // whole run has finished; the workers write them in whatever order they finish.
    beforeRun([&] { return &frames_folder_.emplace(*plan_.frames); });
    frame_pool_ = std::make_unique<FramePool>(
        request.frame_threads,
        [this](std::uint64_t frame, const std::vector<std::uint8_t>& png) {
          frames_folder_->write(frame, png);
        },
        FramePool::Order::as_completed);
  }
}

RunOutputs::~RunOutputs() {
  if (finished_) return;
  // The frames under way are written first; writers close their files; the files then remove
  // their temporary names, and the frames' staging folder goes with its frames.
  frame_pool_.reset();
  video_.reset();
  wav_.reset();
  trace_.reset();
}

void RunOutputs::frame(std::uint64_t frame, const Screen& screen) {
  if (frame_pool_ && frame % frame_step_ == 0) frame_pool_->submit(frame, screen);
  if (video_) video_->addFrame(screen.pixels().data());
}

void RunOutputs::samples(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return;
  if (wav_) wav_->addSamples(samples.data(), samples.size());
  if (video_) video_->addSamples(samples.data(), samples.size());
}

void RunOutputs::traced(const TraceEvent& event) {
  if (trace_) trace_->write(event);
}

void RunOutputs::finishAll() {
  auto checkAbandoned = [] {
    if (abandonSignalled()) throw RunError(abandoned_message);
  };
  checkAbandoned();
  if (frame_pool_) frame_pool_->finish();
  checkAbandoned();
  if (trace_) trace_->finish();
  checkAbandoned();
  if (wav_) wav_->finish();
  checkAbandoned();
  // The longest step (an .mp4 moves its index to the front); a second stop signal stops
  // FFmpeg's writes at once.
  if (video_) {
    video_->finish();
    video_file_->finishWriting();
  }
  checkAbandoned();
  if (frames_folder_) frames_folder_->finishWriting();
  checkAbandoned();
}

void RunOutputs::commitAll() {
  std::vector<PreparedOutput*> outputs;
  for (std::optional<OutputFile>* file : {&video_file_, &wav_file_, &trace_file_})
    if (file->has_value()) outputs.push_back(&**file);
  // Last: one rename (or, staged inside, one per frame), withdrawn like a file's if needed.
  if (frames_folder_) outputs.push_back(&*frames_folder_);
  // Every output named and its target looked at again before the first moves, so that what
  // has changed since the run began fails the run with nothing replaced.
  for (PreparedOutput* output : outputs) output->prepareCommit();
  std::size_t committed = 0;
  try {
    for (; committed < outputs.size(); ++committed) outputs[committed]->commit();
  } catch (...) {
    // All or nothing: the old files go back over the new ones, and new names are free again.
    while (committed > 0) outputs[--committed]->withdraw();
    throw;
  }
  // Every output is complete; an old file that would not go is said, and stays under its
  // hidden name for the next run to remove.
  for (PreparedOutput* output : outputs) {
    const std::string warning = output->settle();
    if (!warning.empty()) std::fprintf(stderr, "zuklombvrant: %s\n", warning.c_str());
  }
}

void RunOutputs::finish() {
  try {
    finishAll();
    commitAll();
  } catch (const std::runtime_error&) {
    if (abandonSignalled()) throw RunError(abandoned_message);
    throw;
  }
  finished_ = true;
}

}  // namespace zkv
