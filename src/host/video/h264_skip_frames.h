// SPDX-License-Identifier: GPL-2.0-or-later
// A frame that repeats the one before, written into x264's H.264 stream without x264: a P
// picture whose macroblocks are all skipped, so that a decoder copies the picture before it
// exactly, in a few bytes and at no encoding cost. It is coded with a picture parameter set of
// its own (CAVLC, no weighted prediction, no deblocking), added beside x264's, and it counts as
// a reference picture, so x264's pictures after it are renumbered (frame_num) to follow it.
// Needs x264's stream without B-frames (decoding order is display order, picture order counts
// of type 2) and with one slice per picture. Holds no FFmpeg type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zkv {

class H264SkipFrames {
 public:
  // From x264's global header: its sequence and picture parameter sets, start-code delimited.
  // Throws std::runtime_error if the stream is not one whose repeats can be written here.
  explicit H264SkipFrames(std::span<const std::uint8_t> global_header);

  // The picture parameter set the repeats use, start-code delimited, to append to the header.
  std::vector<std::uint8_t> parameterSet() const;
  // x264's coded picture (start-code delimited NAL units), its slices renumbered in place to
  // follow the repeats written so far. Called for every picture, in decoding order.
  void renumber(std::vector<std::uint8_t>& picture);
  // The next repeat of the picture before it.
  std::vector<std::uint8_t> repeat();

 private:
  // A reference picture has taken next_frame_num_: on to the next, modulo its field's size.
  void stepFrameNum();

  int frame_num_bits_ = 0;
  std::uint32_t macroblocks_ = 0;
  std::uint32_t next_frame_num_ = 0;  // of the next reference picture after an IDR's
};

}  // namespace zkv
