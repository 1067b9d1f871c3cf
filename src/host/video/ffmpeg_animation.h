// SPDX-License-Identifier: GPL-2.0-or-later
// An animated PNG (APNG, timed in milliseconds) or GIF (in centiseconds) through FFmpeg's own
// encoders and muxers, written to memory; the colour numbers go in as a four-entry palette, so
// no colour is ever approximated. The screen's own 5:6 pixels are noted in the file (PNG's
// pHYs chunk, GIF's aspect byte).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/video/animation_encoder.h"

namespace zkv {

enum class AnimationFormat { apng, gif };

// A format's time unit, and the shortest delay players keep: browsers stretch a GIF's delays
// under 2 cs to 10 cs, so a GIF never has one.
struct AnimationClock {
  std::int64_t units_per_second;
  std::int64_t shortest_units;
};
constexpr AnimationClock clockOf(AnimationFormat format) {
  return format == AnimationFormat::gif ? AnimationClock{100, 2} : AnimationClock{1000, 1};
}

class FfmpegAnimation final : public AnimationEncoder {
 public:
  // native: the screen's own 320x200 pixels, noted as 5 wide by 6 tall. Throws
  // std::runtime_error with one line. Called when the recording opens.
  FfmpegAnimation(AnimationFormat format, int width, int height, bool native);
  ~FfmpegAnimation() override;
  FfmpegAnimation(const FfmpegAnimation&) = delete;
  FfmpegAnimation& operator=(const FfmpegAnimation&) = delete;

  void add(const std::uint8_t* colours, const TimedPicture& timing) override;
  std::vector<std::uint8_t> finish() override;

 private:
  // The encoder, the muxer on its memory buffer, defined in ffmpeg_animation.cpp.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
