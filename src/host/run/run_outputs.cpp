// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/run_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/capture/frame_pool.h"
#include "host/capture/png_writer.h"
#include "host/capture/trace_writer.h"
#include "host/capture/wav_writer.h"
#include "host/cli/exit_errors.h"
#include "host/run/stop_signals.h"
#include "host/video/video_loader.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

std::string frameName(std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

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

// One sync for the whole frames folder, rather than one per frame.
void syncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

}  // namespace

RunOutputs::RunOutputs(const Options& options)
    : plan_(planOutputs(options)), frame_step_(options.frame_step) {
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
      wav_ = std::make_unique<WavWriter>(*wav_file_, wavLayoutFor(options.stop_cycle));
      return true;
    });
  }
  if (plan_.video) {
    open(video_file_, *plan_.video);
    const OutputFile& file = *video_file_;
    video_ = openVideo(
        std::move(*video_module),
        {{options.record_path, file.writerUrl(), file.target().shown, file.target().streamed(),
          &abandonSignalled},
         options.record_width,
         options.record_height,
         options.video_threads,
         options.lossless == RecordLossless::fast ? LosslessCodec::x264_rgb : LosslessCodec::ffv1});
  }
  // Last, so that a failure above leaves no folder behind.
  if (plan_.frames && !plan_.frames->exists) {
    std::error_code ec;
    if (!fs::create_directory(plan_.frames->path, ec))
      throw OutputError("--frames: cannot create " + plan_.frames->shown + ": " + ec.message());
    created_frames_dir_ = true;
  }
  if (plan_.frames) {
    // Each frame under a temporary name of its own until the whole run has finished, like
    // every other output; the workers write them in whatever order they finish.
    frame_pool_ = std::make_unique<FramePool>(
        options.frame_threads,
        [this](std::uint64_t frame, std::vector<std::uint8_t>&& png) {
          // Named from the start: a frame takes its hidden name as soon as it is written.
          auto file = std::make_unique<OutputFile>(
              newFileTarget(plan_.frames->path, frameName(frame)), names_,
              OutputFile::Opening{OutputFile::Temporary::named, nullptr, false});
          writePngBytes(*file, png);
          file->finishWriting(OutputFile::Finish::one_of_many);
          const std::lock_guard lock(frame_files_mutex_);
          frame_files_.push_back(std::move(file));
        },
        FramePool::Order::as_completed);
  }
}

RunOutputs::~RunOutputs() {
  if (finished_) return;
  // The frames under way are written first; writers close their files; the files then remove
  // their temporary names, and the frames folder goes if this run made it.
  frame_pool_.reset();
  video_.reset();
  wav_.reset();
  trace_.reset();
  frame_files_.clear();
  if (created_frames_dir_) {
    std::error_code ec;
    fs::remove(plan_.frames->path, ec);
  }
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
  if (!frame_files_.empty()) syncFolder(plan_.frames->path);
  checkAbandoned();
}

void RunOutputs::commitAll() {
  std::vector<PreparedOutput*> outputs;
  for (std::optional<OutputFile>* file : {&video_file_, &wav_file_, &trace_file_})
    if (file->has_value()) outputs.push_back(&**file);
  for (const std::unique_ptr<OutputFile>& file : frame_files_) outputs.push_back(file.get());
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
  for (PreparedOutput* output : outputs) output->settle();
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
