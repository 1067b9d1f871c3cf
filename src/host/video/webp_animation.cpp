// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <stdexcept>
#include <string>

#include "machine/palette.h"

namespace zkv {

namespace {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest): 4 keeps a minute of the show at
// 640x480 near real time on one core at a few per cent more bytes than 6 (docs/performance.md).
constexpr int lossless_level = 4;

// Colour number -> opaque ARGB for every byte value; bytes above 3 count as black.
constexpr std::array<std::uint32_t, 256> makeArgbTable() {
  std::array<std::uint32_t, 256> table{};
  table.fill(0xFF000000u);
  for (std::size_t i = 0; i < cga_palette.size(); ++i) {
    const Rgb c = cga_palette[i];
    table[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> argb_table = makeArgbTable();

struct AnimEncoderDeleter {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

}  // namespace

struct WebpAnimation::Impl {
  int width;
  int height;
  std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder;
  WebPConfig config{};
  WebPPicture picture{};
  std::int64_t end_ms = 0;

  ~Impl() { WebPPictureFree(&picture); }
  [[noreturn]] void fail(const std::string& what) const {
    const char* error = WebPAnimEncoderGetError(encoder.get());
    throw std::runtime_error("libwebp " + what +
                             (error != nullptr && *error != '\0' ? std::string(": ") + error : ""));
  }
};

WebpAnimation::WebpAnimation(int width, int height) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.width = width;
  s.height = height;
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) throw std::runtime_error("libwebp is too old");
  options.anim_params.loop_count = 0;  // forever
  // Every frame lossless, never a lossy one where it would be smaller.
  options.allow_mixed = 0;
  s.encoder.reset(WebPAnimEncoderNew(width, height, &options));
  if (!s.encoder) throw std::runtime_error("libwebp cannot start its animation encoder");
  if (!WebPConfigInit(&s.config) || !WebPConfigLosslessPreset(&s.config, lossless_level))
    throw std::runtime_error("libwebp cannot set up lossless coding");
  if (!WebPPictureInit(&s.picture)) throw std::runtime_error("libwebp is too old");
  s.picture.use_argb = 1;
  s.picture.width = width;
  s.picture.height = height;
  if (!WebPPictureAlloc(&s.picture)) throw std::runtime_error("libwebp is out of memory");
}

WebpAnimation::~WebpAnimation() = default;

void WebpAnimation::add(const std::uint8_t* colours, const TimedPicture& timing) {
  Impl& s = *impl_;
  for (int y = 0; y < s.height; ++y) {
    std::uint32_t* row = s.picture.argb + static_cast<std::ptrdiff_t>(y) * s.picture.argb_stride;
    const std::uint8_t* in = colours + static_cast<std::ptrdiff_t>(y) * s.width;
    for (int x = 0; x < s.width; ++x) row[x] = argb_table[in[x]];
  }
  if (!WebPAnimEncoderAdd(s.encoder.get(), &s.picture, static_cast<int>(timing.start_units),
                          &s.config))
    s.fail("cannot add a picture");
  s.end_ms = timing.start_units + timing.duration_units;
}

std::vector<std::uint8_t> WebpAnimation::finish() {
  Impl& s = *impl_;
  // The end time gives the last picture its duration.
  if (!WebPAnimEncoderAdd(s.encoder.get(), nullptr, static_cast<int>(s.end_ms), nullptr))
    s.fail("cannot end the animation");
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(s.encoder.get(), &data)) s.fail("cannot assemble the animation");
  std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

}  // namespace zkv
