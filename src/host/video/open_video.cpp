// SPDX-License-Identifier: GPL-2.0-or-later
// A recording opened through the loaded module, on every platform that has the module.
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/base/exit_errors.h"
#include "host/video/video_loader.h"

namespace zkv {

namespace {

// A recording and the module its code lives in; the module is closed only after the recording.
class LoadedVideo final : public VideoSink {
 public:
  LoadedVideo(VideoModule module, std::unique_ptr<VideoSink> sink)
      : module_(std::move(module)), sink_(std::move(sink)) {}
  ~LoadedVideo() override { sink_.reset(); }
  void addFrame(const std::uint8_t* pixels) override { sink_->addFrame(pixels); }
  void addSamples(const std::int16_t* samples, std::size_t count) override {
    sink_->addSamples(samples, count);
  }
  void finish() override { sink_->finish(); }

 private:
  VideoModule module_;
  std::unique_ptr<VideoSink> sink_;
};

}  // namespace

std::unique_ptr<VideoSink> openVideo(VideoModule module, const VideoRequest& request) {
  const VideoModuleApi& api = *module.api;
  try {
    return std::make_unique<LoadedVideo>(std::move(module), api.open(request));
  } catch (const std::runtime_error& e) {
    throw OutputError(e.what());
  }
}

}  // namespace zkv
