// SPDX-License-Identifier: GPL-2.0-or-later
// An animated lossless WebP through libwebp's animation encoder, timed in milliseconds. WebP
// has no field for a pixel's shape, so the screen's own 5:6 pixels show square.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/video/animation_encoder.h"

namespace zkv {

class WebpAnimation final : public AnimationEncoder {
 public:
  static constexpr std::int64_t units_per_second = 1000;
  static constexpr std::int64_t shortest_units = 1;

  // Throws std::runtime_error if libwebp cannot start. Called when the recording opens.
  WebpAnimation(int width, int height);
  ~WebpAnimation() override;
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  void add(const std::uint8_t* colours, const TimedPicture& timing) override;
  std::vector<std::uint8_t> finish() override;

 private:
  // libwebp's encoder and its reusable picture, defined in webp_animation.cpp.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
