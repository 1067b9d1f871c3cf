// SPDX-License-Identifier: GPL-2.0-or-later
// --record FILE.webp, .apng (or .png), .gif: the show's picture as a looping animated picture,
// each distinct picture once and shown for as long as the show shows it, the sound left out.
// Built into the video module; the program reaches it only through VideoSink.
#pragma once

#include <cstdint>
#include <memory>

#include "host/video/video_sink.h"

namespace zkv {

class AnimatedPictureWriter final : public VideoSink {
 public:
  // The format from target.path's extension, the picture width x height: the screen's own
  // 320x200, or any size at least that large, each of its pixels a whole block of the screen's
  // pixel it lies in (point sampling, no colour mixed). The file is built in memory and written
  // to target.url by finish(). Throws std::runtime_error with one line. Called by the module's
  // entry point before the show starts.
  AnimatedPictureWriter(const VideoTarget& target, int width, int height);
  ~AnimatedPictureWriter() override;
  AnimatedPictureWriter(const AnimatedPictureWriter&) = delete;
  AnimatedPictureWriter& operator=(const AnimatedPictureWriter&) = delete;

  // A frame equal to the one before costs a comparison; a new picture is scaled and encoded
  // on a thread of its own, one picture behind.
  void addFrame(const std::uint8_t* pixels) override;
  // An animated picture has no sound: the samples are not kept.
  void addSamples(const std::int16_t* samples, std::size_t count) override;
  void finish() override;

 private:
  // The timeline, the encoder and its thread, defined in animated_picture_writer.cpp.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
