// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/ffmpeg_animation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "host/video/ffmpeg_handles.h"
#include "machine/palette.h"

namespace zkv {

namespace {

// Encodes pictures of colour numbers as an APNG or GIF held wholly in memory. The constructor sets
// up a muxer over a MemoryFile, opens the encoder and writes the header; add fills one reused
// frame with a picture and sends it through encode, which moves finished packets on to the muxer.
// finish flushes the encoder, sets the last picture's delay, writes the trailer and gives up the
// bytes, so it comes once, after the last add. A negative FFmpeg result becomes a
// std::runtime_error through check.
std::string errorText(int error) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(error, text.data(), text.size());
  return text.data();
}

// Only negative results are errors in FFmpeg; positive ones, which avformat_write_header can
// return, pass as success.
void check(int result, const std::string& what) {
  if (result < 0) throw std::runtime_error(what + ": " + errorText(result));
}

// The muxer's output in memory: written and, for the APNG's frame count at its start, sought
// back in. (FFmpeg's own growing buffer loses what follows such a seek.)
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;

  // Overwrites from position and grows the file only when the data runs past its end. With 100
  // bytes and position 40, writing 10 replaces bytes 40 to 49, leaves the size at 100 and moves
  // position to 50.
  static int write(void* opaque, std::uint8_t* data, int size) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    const auto count = static_cast<std::size_t>(size);
    if (file.bytes.size() < file.position + count) file.bytes.resize(file.position + count);
    std::copy_n(data, count, file.bytes.begin() + static_cast<std::ptrdiff_t>(file.position));
    file.position += count;
    return size;
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<std::int64_t>(file.bytes.size());
    // AVSEEK_FORCE is only a flag added to whence, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        // A question about the size, not a move: position stays where it is.
        return size;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += static_cast<std::int64_t>(file.position);
        break;
      case SEEK_END:
        offset += size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    // May lie past the end; the next write then grows the file and the gap is filled with zeros.
    file.position = static_cast<std::size_t>(offset);
    return offset;
  }
};

struct IoContextDeleter {
  void operator()(AVIOContext* context) const {
    // FFmpeg may have replaced the buffer it was given, so the context's current one is freed.
    // avio_context_free does not free it.
    av_freep(&context->buffer);
    avio_context_free(&context);
  }
};

// A muxer writing to such an output, which it leaves alone.
struct MemoryMuxerDeleter {
  void operator()(AVFormatContext* context) const {
    context->pb = nullptr;
    avformat_free_context(context);
  }
};

constexpr int io_buffer_bytes = 1 << 16;

}  // namespace

struct FfmpegAnimation::Impl {
  AnimationFormat format;
  // io keeps a pointer to this member, so it is declared before io and outlives it.
  MemoryFile file;
  std::unique_ptr<AVIOContext, IoContextDeleter> io;
  // Freed before io.
  std::unique_ptr<AVFormatContext, MemoryMuxerDeleter> muxer;
  CodecContextPtr encoder;
  // Owned by muxer.
  AVStream* stream = nullptr;
  FramePtr frame;
  PacketPtr packet;
  // Replaced by each add, so at finish it holds the duration of the last picture.
  std::int64_t last_duration = 0;

  // Sends one picture and passes on every packet that is ready; a null picture flushes the
  // encoder.
  void encode(const AVFrame* picture) {
    check(avcodec_send_frame(encoder.get(), picture), "the picture encoder failed");
    for (;;) {
      const int received = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN means the encoder wants another picture first, EOF that it is fully flushed; both
      // end the loop normally.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      check(received, "the picture encoder failed");
      // Writing the header may have changed the stream's time base, so the times are converted
      // from the encoder's units.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      check(av_write_frame(muxer.get(), packet.get()), "cannot write a picture");
    }
  }
};

FfmpegAnimation::FfmpegAnimation(AnimationFormat format, int width, int height, bool native)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.format = format;
  const bool gif = format == AnimationFormat::gif;
  const AnimationClock clock = clockOf(format);
  const AVRational time_base{1, static_cast<int>(clock.units_per_second)};

  AVFormatContext* muxer = nullptr;
  check(avformat_alloc_output_context2(&muxer, nullptr, gif ? "gif" : "apng", nullptr),
        "cannot set up the muxer");
  s.muxer.reset(muxer);
  // Bit-exact output leaves FFmpeg's version out of the file; the custom I/O flag tells the muxer
  // that pb is supplied by the caller.
  s.muxer->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;
  // Must come from av_malloc, as FFmpeg may free or replace it.
  auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
  if (!buffer) throw std::runtime_error("out of memory");
  s.io.reset(avio_alloc_context(buffer, io_buffer_bytes, 1, &s.file, nullptr, &MemoryFile::write,
                                &MemoryFile::seek));
  if (!s.io) {
    // The context would have owned the buffer; without one it has to be freed here.
    av_free(buffer);
    throw std::runtime_error("out of memory");
  }
  s.muxer->pb = s.io.get();

  const AVCodec* codec = avcodec_find_encoder(gif ? AV_CODEC_ID_GIF : AV_CODEC_ID_APNG);
  if (!codec)
    throw std::runtime_error(std::string("FFmpeg has no ") + (gif ? "GIF" : "APNG") + " encoder");
  s.encoder.reset(avcodec_alloc_context3(codec));
  if (!s.encoder) throw std::runtime_error("out of memory");
  AVCodecContext& encoder = *s.encoder;
  encoder.width = width;
  encoder.height = height;
  // GIF: the palette itself. APNG: RGB, which FFmpeg's encoder never blends over the picture
  // before (FFmpeg's own decoder loses the picture before when a palette picture is).
  encoder.pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
  encoder.time_base = time_base;
  encoder.flags |= AV_CODEC_FLAG_BITEXACT;
  // PNG's pHYs gives pixels per unit across, then down, so a pixel 5 wide by 6 tall is 6
  // across and 5 down (FFmpeg writes the ratio's two numbers in that order); GIF's aspect
  // byte is the width over the height.
  encoder.sample_aspect_ratio = !native ? AVRational{1, 1}
                                : gif   ? AVRational{5, 6}
                                        : AVRational{6, 5};
  check(avcodec_open2(&encoder, codec, nullptr), "cannot open the picture encoder");

  s.stream = avformat_new_stream(s.muxer.get(), nullptr);
  if (!s.stream) throw std::runtime_error("out of memory");
  s.stream->time_base = time_base;
  // Copies the settings of the opened encoder, so it follows avcodec_open2 and precedes the
  // header.
  check(avcodec_parameters_from_context(s.stream->codecpar, &encoder), "cannot set up the muxer");
  AVDictionary* options = nullptr;
  av_dict_set(&options, gif ? "loop" : "plays", "0", 0);  // forever
  const int written = avformat_write_header(s.muxer.get(), &options);
  // Freed before the result is checked, so that a throw does not leak the options.
  av_dict_free(&options);
  check(written, "cannot set up the muxer");

  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.frame || !s.packet) throw std::runtime_error("out of memory");
  s.frame->format = encoder.pix_fmt;
  s.frame->width = width;
  s.frame->height = height;
  // Takes its sizes from the format, width and height set just above.
  check(av_frame_get_buffer(s.frame.get(), 0), "out of memory");
}

FfmpegAnimation::~FfmpegAnimation() = default;

void FfmpegAnimation::add(const std::uint8_t* colours, const TimedPicture& timing) {
  Impl& s = *impl_;
  AVFrame& frame = *s.frame;
  // The encoder may still hold a reference to the last picture's buffer; the frame then gets a
  // buffer of its own instead of changing that one.
  check(av_frame_make_writable(&frame), "out of memory");
  if (frame.format == AV_PIX_FMT_RGB24) {
    for (int y = 0; y < frame.height; ++y) {
      // linesize may be more than the row's own bytes, so each row's start is worked out from it.
      std::uint8_t* out = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
      const std::uint8_t* in = colours + static_cast<std::ptrdiff_t>(y) * frame.width;
      for (int x = 0; x < frame.width; ++x) {
        // A number outside the palette becomes black instead of reading past the array.
        const Rgb c = in[x] < cga_palette.size() ? cga_palette[in[x]] : Rgb{0, 0, 0};
        *out++ = c.r;
        *out++ = c.g;
        *out++ = c.b;
      }
    }
  } else {
    for (int y = 0; y < frame.height; ++y)
      std::memcpy(frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0],
                  colours + static_cast<std::ptrdiff_t>(y) * frame.width,
                  static_cast<std::size_t>(frame.width));
    // The four colours, opaque; the rest of the palette black.
    auto* palette = reinterpret_cast<std::uint32_t*>(frame.data[1]);
    std::fill_n(palette, 256, 0xFF000000u);
    for (std::size_t i = 0; i < cga_palette.size(); ++i) {
      const Rgb c = cga_palette[i];
      // Packed as alpha, red, green, blue from the top byte down: r 0x55, g 0xFF, b 0xFF gives
      // 0xFF55FFFF.
      palette[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    }
  }
  // Already in the encoder's time base, 1/100 s for GIF and 1/1000 s for APNG.
  frame.pts = timing.start_units;
  s.last_duration = timing.duration_units;
  s.encode(&frame);
}

std::vector<std::uint8_t> FfmpegAnimation::finish() {
  Impl& s = *impl_;
  // Brings out any packets still held before the trailer closes the file.
  s.encode(nullptr);
  // Each delay is the time to the next picture's start; the last one's is given here.
  if (s.format == AnimationFormat::gif)
    check(av_opt_set_int(s.muxer->priv_data, "final_delay", s.last_duration, 0),
          "cannot set the last delay");
  else
    check(av_opt_set_q(s.muxer->priv_data, "final_delay",
                       AVRational{static_cast<int>(s.last_duration), 1000}, 0),
          "cannot set the last delay");
  // The muxer holds back the last picture and writes it here, so final_delay has to be set by now.
  // A last duration of 250 is 250/1000 s in an APNG.
  check(av_write_trailer(s.muxer.get()), "cannot finish the file");
  avio_flush(s.io.get());
  // Catches a failed write that the flush itself, which returns nothing, could not report.
  check(s.io->error, "cannot finish the file");
  return std::move(s.file.bytes);
}

}  // namespace zkv
