// SPDX-License-Identifier: GPL-2.0-or-later
// Finds the video module beside the program and opens a recording through it.
#pragma once

#include <memory>

#include "host/video/video_sink.h"

namespace zkv {

// Loads the module (its path relative to the program, in the build tree or installed) and
// opens the recording. Throws OutputError if the module cannot be loaded or the file opened.
// Called by the run's outputs for --record, before the show starts.
std::unique_ptr<VideoSink> openVideo(const VideoRequest& request);

}  // namespace zkv
