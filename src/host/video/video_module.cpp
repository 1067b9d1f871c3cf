// SPDX-License-Identifier: GPL-2.0-or-later
// The video module's entry point: the FFmpeg-backed video writer, or the animated-picture
// writer, behind the VideoSink interface.
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "host/video/animated_picture_writer.h"
#include "host/video/record_format.h"
#include "host/video/video_sink.h"
#include "host/video/video_writer.h"

namespace zkv {
namespace {

std::unique_ptr<VideoSink> openWriter(const VideoRequest& request) {
  if (isPreview(recordContainerOf(request.target.path).value_or(RecordContainer::none)))
    return std::make_unique<AnimatedPictureWriter>(request.target, request.width, request.height);
  return std::make_unique<VideoWriter>(request.target, request.width, request.height,
                                       request.threads, request.lossless);
}

// The writer reports its own errors in one line; FFmpeg's messages would only repeat them.
// Set once, as the module is loaded.
const bool ffmpeg_quiet = [] {
  av_log_set_level(AV_LOG_QUIET);
  return true;
}();

}  // namespace
}  // namespace zkv

extern "C" __attribute__((visibility("default")))
const zkv::VideoModuleApi zkv_video_module = {zkv::video_module_abi, &zkv::openWriter};
