// SPDX-License-Identifier: GPL-2.0-or-later
// --record FILE: the show's picture and sound as a video file, through FFmpeg's libraries.
// Built into the video module; the program reaches it only through VideoSink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/video/video_sink.h"

namespace zkv {

class VideoWriter final : public VideoSink {
 public:
  // Opens target.path's container (.mp4: H.264 + AAC, .mkv: `lossless` RGB + FLAC) on
  // target.url, picture size width x height (4:3, both even), the encoders on `threads` threads
  // (0: x264 on a fixed eight, FFV1 on one per core the process may use). An .mp4 needs a file it
  // can seek in and takes only the default `lossless`; an .mkv streams. Throws std::runtime_error
  // with one line on failure. Called by the module's entry point before the show starts.
  VideoWriter(const VideoTarget& target, int width, int height, int threads = 0,
              LosslessCodec lossless = LosslessCodec::ffv1);
  // Writes straight to path, with no temporary name (tests and benchmarks).
  VideoWriter(const std::string& path, int width, int height, int threads = 0,
              LosslessCodec lossless = LosslessCodec::ffv1);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void addFrame(const std::uint8_t* pixels) override;
  void addSamples(const std::int16_t* samples, std::size_t count) override;
  void finish() override;

 private:
  // The muxer, encoders and scalers, defined in video_writer.cpp so that no FFmpeg type leaves it.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
