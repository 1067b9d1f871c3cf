// SPDX-License-Identifier: GPL-2.0-or-later
// Finds the video module beside the program and opens a recording through it.
#pragma once

#include <memory>

#include "host/video/video_sink.h"

namespace zkv {

// The module, loaded and checked, and its entry point.
struct VideoModule {
  struct Closer {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Closer> handle;
  const VideoModuleApi* api = nullptr;
};

// Loads the module (its path relative to the program, in the build tree or installed) after
// checking that the file is whole. Throws OutputError if it cannot be loaded. Called by the
// run's outputs for --record before any output is opened.
VideoModule loadVideoModule();

// Opens the recording through module, which the recording keeps loaded. Throws OutputError if
// the file cannot be opened. Called by the run's outputs for --record, before the show starts.
std::unique_ptr<VideoSink> openVideo(VideoModule module, const VideoRequest& request);

}  // namespace zkv
