#include "host/run/run_outputs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/capture/frame_pool.h"
#include "host/capture/png_writer.h"
#include "host/capture/temp_file.h"
#include "host/capture/trace_writer.h"
#include "host/capture/wav_writer.h"
#include "host/video/video_loader.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

std::string frameName(const std::string& dir, std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame));
  return (fs::path(dir) / name).string();
}

// A frames folder must be new (its parent existing) or empty, so runs never mix.
bool prepareFramesDir(const std::string& dir) {
  std::error_code ec;
  const fs::path path(dir);
  if (fs::exists(path, ec)) {
    if (!fs::is_directory(path, ec)) throw OutputError("--frames: " + dir + " is not a folder");
    if (!fs::is_empty(path, ec) || ec) throw OutputError("--frames: " + dir + " is not empty");
    return false;
  }
  if (!fs::create_directory(path, ec)) {
    throw OutputError("--frames: cannot create " + dir + ": " + ec.message());
  }
  return true;
}

template <typename Writer, typename... Args>
std::unique_ptr<Writer> open(const std::string& path, Args... args) {
  if (path.empty()) return nullptr;
  try {
    return std::make_unique<Writer>(path, args...);
  } catch (const std::runtime_error& e) {
    throw OutputError(e.what());
  }
}

}  // namespace

RunOutputs::RunOutputs(const Options& options)
    : frames_dir_(options.frames_dir), frame_step_(options.frame_step) {
  trace_ = open<TraceWriter>(options.trace_path);
  wav_ = open<WavWriter>(options.wav_path);
  if (!options.record_path.empty()) {
    video_ = openVideo(
        {options.record_path, options.record_width, options.record_height, options.video_threads});
  }
  // Last, so that a failure above leaves no folder behind.
  if (!frames_dir_.empty()) {
    created_frames_dir_ = prepareFramesDir(frames_dir_);
    // Each frame under a temporary name until it is complete; workers finish in any order.
    frame_pool_ = std::make_unique<FramePool>(
        options.frame_threads,
        [dir = frames_dir_](std::uint64_t frame, std::vector<std::uint8_t>&& png) {
          const std::string path = frameName(dir, frame);
          const std::string temporary = temporaryNameFor(path);
          writePngBytes(temporary, png, path);
          try {
            renameInto(temporary, path);
          } catch (...) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw;
          }
        },
        FramePool::Order::as_completed);
  }
}

RunOutputs::~RunOutputs() {
  if (finished_) return;
  frame_pool_.reset();  // the frames under way are written before the folder is emptied
  std::error_code ec;
  for (std::uint64_t k = 0; k < frames_to_remove_; k += frame_step_) {
    fs::remove(frameName(frames_dir_, k), ec);
  }
  if (created_frames_dir_) fs::remove(frames_dir_, ec);
}

void RunOutputs::frame(std::uint64_t frame, const Screen& screen) {
  if (!frames_dir_.empty() && frame % frame_step_ == 0) {
    frames_to_remove_ = frame + 1;
    frame_pool_->submit(frame, screen);
  }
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

void RunOutputs::finish() {
  if (frame_pool_) frame_pool_->finish();
  if (trace_) trace_->finish();
  if (wav_) wav_->finish();
  if (video_) video_->finish();
  finished_ = true;
}

}  // namespace zkv
