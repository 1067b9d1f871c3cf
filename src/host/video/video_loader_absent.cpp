// SPDX-License-Identifier: GPL-2.0-or-later
// --record in a build without the video module (the Windows build): refused before any output
// is opened, so that nothing of the run is written.
#include "host/base/exit_errors.h"
#include "host/video/video_loader.h"

namespace zkv {

void VideoModule::Closer::operator()(void*) const {}

VideoModule loadVideoModule() {
  throw UsageError("--record is not in this build");
}

std::unique_ptr<VideoSink> openVideo(VideoModule, const VideoRequest&) {
  throw UsageError("--record is not in this build");
}

}  // namespace zkv
