// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/h264_skip_frames.h"

#include <stdexcept>
#include <utility>

namespace zkv {
namespace {

constexpr std::uint8_t nal_slice = 1;
constexpr std::uint8_t nal_idr_slice = 5;
constexpr std::uint8_t nal_sps = 7;
constexpr std::uint8_t nal_pps = 8;
// The repeats' parameter set; x264 writes only set 0.
constexpr std::uint32_t repeat_pps_id = 1;
constexpr std::uint32_t slice_type_p_only = 5;  // P, as every slice of the picture

// One NAL unit of a start-code delimited stream: where its start code and its bytes begin.
struct NalUnit {
  std::size_t start_code;
  std::size_t begin;
  std::size_t end;
};

std::vector<NalUnit> nalUnits(std::span<const std::uint8_t> stream) {
  std::vector<NalUnit> units;
  std::size_t i = 0;
  while (i + 3 <= stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      const std::size_t start_code = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
      if (!units.empty()) units.back().end = start_code;
      units.push_back({start_code, i + 3, stream.size()});
      i += 3;
    } else {
      ++i;
    }
  }
  return units;
}

// The NAL unit's bytes without the emulation prevention bytes (00 00 03 -> 00 00).
std::vector<std::uint8_t> unescaped(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (const std::uint8_t byte : nal) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

void appendEscaped(const std::vector<std::uint8_t>& nal, std::vector<std::uint8_t>& out) {
  int zeros = 0;
  for (const std::uint8_t byte : nal) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) throw std::runtime_error("x264's stream is cut short");
      value = value << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return value;
  }
  // Exp-Golomb, unsigned.
  std::uint32_t ue() {
    int zeros = 0;
    while (bits(1) == 0)
      if (++zeros > 31) throw std::runtime_error("x264's stream has a malformed header");
    return (1u << zeros) - 1 + bits(zeros);
  }
  std::size_t position() const { return position_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
};

class BitWriter {
 public:
  void bits(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit(static_cast<std::uint32_t>((value >> i) & 1u));
  }
  void ue(std::uint32_t value) {
    const std::uint64_t coded = std::uint64_t{value} + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    bits(0, length);
    bits(coded, length + 1);
  }
  // The stop bit and the zeros up to the next byte.
  std::vector<std::uint8_t> finish() {
    bit(1);
    while (filled_ != 0) bit(0);
    return std::move(bytes_);
  }

 private:
  void bit(std::uint32_t value) {
    if (filled_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(value << (7 - filled_));
    filled_ = (filled_ + 1) % 8;
  }
  std::vector<std::uint8_t> bytes_;
  int filled_ = 0;
};

std::vector<std::uint8_t> withStartCode(const std::vector<std::uint8_t>& nal) {
  std::vector<std::uint8_t> out{0, 0, 0, 1};
  appendEscaped(nal, out);
  return out;
}

[[noreturn]] void unsupported(const char* why) {
  throw std::runtime_error(std::string("x264's stream cannot take repeated frames: ") + why);
}

}  // namespace

H264SkipFrames::H264SkipFrames(std::span<const std::uint8_t> global_header) {
  bool seen_sps = false;
  for (const NalUnit& unit : nalUnits(global_header)) {
    const auto nal = unescaped(global_header.subspan(unit.begin, unit.end - unit.begin));
    if (nal.empty()) continue;
    BitReader in(nal);
    in.bits(8);  // the NAL header
    if ((nal[0] & 0x1F) == nal_pps) {
      if (in.ue() == repeat_pps_id) unsupported("its picture parameter set has the repeats' id");
      continue;
    }
    if ((nal[0] & 0x1F) != nal_sps) continue;
    const std::uint32_t profile = in.bits(8);
    in.bits(16);  // constraint flags, level
    if (in.ue() != 0) unsupported("its sequence parameter set is not set 0");
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
      if (in.ue() == 3) in.bits(1);  // 4:4:4's separate colour planes
      in.ue();                       // bit depths
      in.ue();
      in.bits(1);
      if (in.bits(1) != 0) unsupported("it has scaling matrices");
    }
    frame_num_bits_ = static_cast<int>(in.ue()) + 4;
    if (in.ue() != 2) unsupported("its picture order is not that of a stream without B-frames");
    // With more than one reference picture x264 could refer past the repeats to a picture they
    // have pushed out.
    if (in.ue() > 1) unsupported("it refers to more than one picture before");
    in.bits(1);  // gaps in frame_num allowed
    const std::uint32_t width_mbs = in.ue() + 1;
    const std::uint32_t height_mbs = in.ue() + 1;
    if (in.bits(1) != 1) unsupported("it is interlaced");
    macroblocks_ = width_mbs * height_mbs;
    seen_sps = true;
  }
  if (!seen_sps) unsupported("it has no sequence parameter set");
}

std::vector<std::uint8_t> H264SkipFrames::parameterSet() const {
  BitWriter out;
  out.bits(0x68, 8);  // a reference NAL unit, a picture parameter set
  out.ue(repeat_pps_id);
  out.ue(0);       // sequence parameter set 0
  out.bits(0, 1);  // CAVLC
  out.bits(0, 1);  // no field order
  out.ue(0);       // one slice group
  out.ue(0);       // one reference in each list
  out.ue(0);
  out.bits(0, 1);  // no weighted prediction
  out.bits(0, 2);
  out.ue(0);  // se(0), three times: the picture's quantisers and chroma offset at their defaults
  out.ue(0);
  out.ue(0);
  out.bits(1, 1);  // the slice says whether to deblock
  out.bits(0, 1);  // unconstrained intra prediction
  out.bits(0, 1);  // no redundant pictures
  return withStartCode(out.finish());
}

void H264SkipFrames::renumber(std::vector<std::uint8_t>& picture) {
  std::vector<std::uint8_t> out;
  out.reserve(picture.size() + 16);
  std::size_t copied = 0;
  bool numbered = false;
  std::uint32_t frame_num = 0;
  for (const NalUnit& unit : nalUnits(picture)) {
    if (unit.begin >= unit.end) continue;
    const std::uint8_t type = picture[unit.begin] & 0x1F;
    if (type != nal_slice && type != nal_idr_slice) continue;
    if (!numbered) {
      // The picture's number: 0 at an IDR, else one on from the reference picture before.
      if (type == nal_idr_slice) next_frame_num_ = 0;
      frame_num = next_frame_num_;
      if ((picture[unit.begin] & 0x60) != 0) stepFrameNum();
      numbered = true;
    }
    auto nal = unescaped(std::span(picture).subspan(unit.begin, unit.end - unit.begin));
    BitReader in(nal);
    in.bits(8);
    in.ue();  // first macroblock
    in.ue();  // slice type
    if (in.ue() == repeat_pps_id) unsupported("a slice uses the repeats' parameter set");
    for (int i = 0; i < frame_num_bits_; ++i) {
      const std::size_t bit = in.position() + static_cast<std::size_t>(i);
      const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
      if ((frame_num >> (frame_num_bits_ - 1 - i)) & 1u)
        nal[bit / 8] |= mask;
      else
        nal[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
    out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(copied),
               picture.begin() + static_cast<std::ptrdiff_t>(unit.begin));
    appendEscaped(nal, out);
    copied = unit.end;
  }
  out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(copied), picture.end());
  picture = std::move(out);
}

void H264SkipFrames::stepFrameNum() {
  next_frame_num_ = (next_frame_num_ + 1) & ((1u << frame_num_bits_) - 1);
}

std::vector<std::uint8_t> H264SkipFrames::repeat() {
  BitWriter out;
  out.bits(0x41, 8);  // a reference NAL unit, a slice of a non-IDR picture
  out.ue(0);          // from the first macroblock
  out.ue(slice_type_p_only);
  out.ue(repeat_pps_id);
  out.bits(next_frame_num_, frame_num_bits_);
  stepFrameNum();
  out.bits(0, 1);        // the parameter set's one reference
  out.bits(0, 1);        // the reference list as it is: the picture before
  out.bits(0, 1);        // sliding-window reference marking
  out.ue(0);             // se(0): the parameter set's quantiser
  out.ue(1);             // no deblocking: an exact copy
  out.ue(macroblocks_);  // every macroblock skipped: motion vector zero, no residual
  return withStartCode(out.finish());
}

}  // namespace zkv
