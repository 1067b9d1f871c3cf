// SPDX-License-Identifier: GPL-2.0-or-later
// One animated-picture format behind one face: pictures in colour numbers at the file's size,
// each with its start and duration in the format's unit, and the whole file's bytes at the end.
// Holds no FFmpeg or libwebp type.
#pragma once

#include <cstdint>
#include <vector>

#include "host/video/picture_timeline.h"

namespace zkv {

class AnimationEncoder {
 public:
  virtual ~AnimationEncoder() = default;
  // colours: width x height colour numbers 0..3, row by row. Called once per settled picture,
  // in order, on the recording's encoding thread. Throws std::runtime_error with one line.
  virtual void add(const std::uint8_t* colours, const TimedPicture& timing) = 0;
  // The finished file, looping forever. Throws std::runtime_error with one line.
  virtual std::vector<std::uint8_t> finish() = 0;
};

}  // namespace zkv
