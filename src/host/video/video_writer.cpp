// SPDX-License-Identifier: GPL-2.0-or-later
// --record FILE: the picture through libx264, FFV1 or libx264rgb, the sound through AAC or FLAC,
// muxed by libavformat into the target the run's output file chose (its temporary file, or a
// stream). The caller's thread only copies each frame; the picture conversion and the encoding run
// on two threads of their own, in the caller's order, so the bytes are those of one thread. Most
// frames repeat the one before: such a frame is converted once and not encoded again. In an
// .mp4 it is a picture of skipped macroblocks written beside x264's (h264_skip_frames.h); in an
// .mkv the last FFV1 packet (every FFV1 frame a key frame) is written once more.
#include "host/video/video_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/base/usable_cores.h"
#include "host/video/ffmpeg_handles.h"
#include "host/video/h264_skip_frames.h"
#include "host/video/palette_to_yuv.h"
#include "host/video/record_format.h"
#include "host/video/stage_pipeline.h"
#include "machine/palette.h"
#include "machine/timing.h"

namespace zkv {
namespace {

enum class Container { mp4, mkv };

// The x264 settings the README names: the fastest preset that keeps CABAC and the 8x8 transform
// (bench_video_writer measures it), at a quality that keeps the four colours; its B-frames are
// turned off below.
constexpr const char* x264_preset = "superfast";
constexpr const char* x264_profile = "high";
constexpr const char* x264_crf = "18";
constexpr std::int64_t aac_bit_rate = 128000;
// x264's threads unless ZKV_VIDEO_THREADS says otherwise: a fixed number, so that a recording's
// bytes do not depend on the machine's cores; frame threads also hide x264's stalls, so eight
// run as fast as one per core on one or two cores and near the best on fifteen
// (docs/performance.md).
constexpr int x264_threads = 8;
// FFV1 slices are coded independently, so a fixed count lets any thread count write the same
// bytes while still giving the threads work to share. Golomb-Rice coding with its run mode
// suits the flat four-colour pictures: at 1600x1200 it is a third faster than the range coder
// and its files are 40 % smaller; 4 to 24 slices run alike on four cores, more slices only
// help on many (docs/performance.md has the figures).
constexpr int ffv1_slices = 16;
constexpr const char* ffv1_coder = "rice";
// --lossless fast: x264 at quantiser 0 codes the G, B and R planes losslessly; the fastest preset
// is about four times as fast as FFV1 at about the same size (docs/performance.md).
constexpr const char* x264_rgb_preset = "ultrafast";
constexpr const char* x264_rgb_qp = "0";
// A key frame at least this many frames (4.2 s) after the one before, in show time rather than
// x264's count of the pictures it codes, so that a seek decodes no more than x264's keyint of 250
// gave when it coded every frame.
constexpr std::int64_t key_interval_frames = 250;

// Colour number -> RGB for all 256 byte values, so that no input byte reads out of bounds.
constexpr std::array<Rgb, 256> makeColourTable() {
  std::array<Rgb, 256> table{};
  for (std::size_t i = 0; i < cga_palette.size(); ++i) table[i] = cga_palette[i];
  return table;
}
constexpr std::array<Rgb, 256> colour_table = makeColourTable();

constexpr Cycle period_gcd = std::gcd(frame_cycles, timer_hz);
// One frame per tick of this time base: 19912/1193182 s reduced.
constexpr AVRational frame_time_base = {static_cast<int>(frame_cycles / period_gcd),
                                        static_cast<int>(timer_hz / period_gcd)};
constexpr AVRational sample_time_base = {1, sample_rate_hz};

// Jobs waiting before each stage of the recording's pipeline: enough to ride out an encoder's
// uneven frames, few enough to keep memory flat.
constexpr std::size_t pipeline_depth = 4;

// What the caller hands the pipeline, in order: a frame's colour numbers (converted into
// `picture` on the conversion thread) or a run of samples.
struct RecordingJob {
  std::vector<std::uint8_t> pixels;
  std::vector<std::int16_t> samples;
  FramePtr picture;
  bool repeat = false;  // the same picture as the frame before (.mp4: no picture)
};

Container requireContainer(const std::string& path) {
  switch (recordContainerOf(path).value_or(RecordContainer::none)) {
    case RecordContainer::mp4:
      return Container::mp4;
    case RecordContainer::mkv:
      return Container::mkv;
    case RecordContainer::webp:
    case RecordContainer::apng:
    case RecordContainer::gif:
    case RecordContainer::none:
      break;
  }
  throw std::runtime_error("cannot write " + path + ": only .mp4 and .mkv are videos");
}

std::string errorText(int error) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(error, text.data(), text.size());
  return text.data();
}

// The encoders' thread count: as asked, else one per core this process may run on (taskset
// narrows it), since more threads than cores only add switching.
int encoderThreads(int asked) {
  if (asked > 0) return asked;
  return static_cast<int>(usableCores());
}

// The smallest whole factor that takes source up to at least target.
int factorAtLeast(int source, int target) {
  return (target + source - 1) / source;
}

FramePtr allocatePicture(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

// Colour number -> the four bytes B, G, R, 0 as they lie in memory, for all 256 byte values.
constexpr std::array<std::array<std::uint8_t, 4>, 256> makeBgr0Table() {
  std::array<std::array<std::uint8_t, 4>, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = {colour_table[i].b, colour_table[i].g, colour_table[i].r, 0};
  return table;
}
constexpr std::array<std::array<std::uint8_t, 4>, 256> bgr0_table = makeBgr0Table();

// Nearest-neighbour enlargement of colour numbers into packed B,G,R,0 bytes.
void expandToBgr0(const std::uint8_t* pixels, int scale_x, int scale_y, AVFrame& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
  for (int sy = 0; sy < screen_height; ++sy) {
    std::uint8_t* first_row =
        out.data[0] + static_cast<std::ptrdiff_t>(sy) * scale_y * out.linesize[0];
    std::uint8_t* p = first_row;
    for (int sx = 0; sx < screen_width; ++sx) {
      const auto& bgr0 = bgr0_table[pixels[sy * screen_width + sx]];
      for (int i = 0; i < scale_x; ++i, p += 4) std::memcpy(p, bgr0.data(), 4);
    }
    for (int r = 1; r < scale_y; ++r)
      std::memcpy(first_row + r * out.linesize[0], first_row, row_bytes);
  }
}

// Nearest-neighbour enlargement of colour numbers into planar G, B, R.
void expandToGbrp(const std::uint8_t* pixels, int scale_x, int scale_y, AVFrame& out) {
  for (int sy = 0; sy < screen_height; ++sy) {
    for (int plane = 0; plane < 3; ++plane) {
      std::uint8_t* first_row =
          out.data[plane] + static_cast<std::ptrdiff_t>(sy) * scale_y * out.linesize[plane];
      std::uint8_t* p = first_row;
      for (int sx = 0; sx < screen_width; ++sx) {
        const Rgb c = colour_table[pixels[sy * screen_width + sx]];
        const std::uint8_t value = plane == 0 ? c.g : plane == 1 ? c.b : c.r;
        p = std::fill_n(p, scale_x, value);
      }
      for (int r = 1; r < scale_y; ++r)
        std::memcpy(first_row + r * out.linesize[plane], first_row,
                    static_cast<std::size_t>(out.width));
    }
  }
}

void interleaveToBgr0(const AVFrame& planar, AVFrame& out) {
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* g = planar.data[0] + static_cast<std::ptrdiff_t>(y) * planar.linesize[0];
    const std::uint8_t* b = planar.data[1] + static_cast<std::ptrdiff_t>(y) * planar.linesize[1];
    const std::uint8_t* r = planar.data[2] + static_cast<std::ptrdiff_t>(y) * planar.linesize[2];
    std::uint8_t* p = out.data[0] + static_cast<std::ptrdiff_t>(y) * out.linesize[0];
    for (int x = 0; x < out.width; ++x) {
      *p++ = b[x];
      *p++ = g[x];
      *p++ = r[x];
      *p++ = 0;
    }
  }
}

int interruptIfAbandoned(void* opaque) {
  const auto abandoned = reinterpret_cast<bool (*)()>(opaque);
  return abandoned != nullptr && abandoned() ? 1 : 0;
}

}  // namespace

struct VideoWriter::Impl {
  Impl(const VideoTarget& target, int width, int height, int threads, LosslessCodec lossless);
  void addFrame(const std::uint8_t* pixels);
  void addSamples(const std::int16_t* samples, std::size_t count);
  void finish();

 private:
  [[noreturn]] void fail(std::string_view what, int error) const;
  // "cannot write FILE: why", as every failure of the recording is told.
  [[noreturn]] void failWith(std::string_view why) const;
  void check(int result, std::string_view what) const {
    if (result < 0) fail(what, result);
  }
  // asked_threads: ZKV_VIDEO_THREADS, 0 when not set.
  void openVideo(int asked_threads);
  void openPictureConversion();
  // .mp4: the repeats' writer, and their parameter set added to x264's global header.
  void openRepeats();
  void openAudio();
  // The pipeline's stages: the picture conversion, then the encoders and the muxer.
  void prepare(RecordingJob& job);
  void commit(RecordingJob& job);
  void convertPicture(const std::uint8_t* pixels, AVFrame& out);
  void encodeSamples(const std::vector<std::int16_t>& samples);
  // Writes the last FFV1 packet again as frame pts.
  void writeRepeatedPacket(std::int64_t pts);
  // .mp4: sends the picture held back to x264, now that its repeats are known.
  void sendHeldPicture();
  // .mp4: writes x264's packet in packet_, renumbered, and the repeats of its picture.
  void writeWithRepeats();
  // Hands picture back to the conversion thread once the encoder and that thread are done with it.
  void recycle(FramePtr picture);
  void sendAudioFrame(const std::int16_t* samples, int count);
  // Sends frame (nullptr: flush) and writes every packet the encoder has ready.
  void encode(AVCodecContext& encoder, AVStream& stream, const AVFrame* frame);

  VideoTarget target_;
  Container container_;
  LosslessCodec lossless_;
  int width_;
  int height_;
  // Whole enlargement factors; the enlarged picture is area-averaged down if it overshoots.
  int scale_x_;
  int scale_y_;
  OutputFormatPtr format_;
  CodecContextPtr video_encoder_;
  CodecContextPtr audio_encoder_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  FramePtr audio_frame_;
  // The picture enlarged by whole factors (mp4: yuv444p, mkv: gbrp), and the mkv's planar RGB at
  // the final size; only when the final size is not a whole multiple.
  FramePtr enlarged_frame_;
  FramePtr scaled_rgb_frame_;
  SwsPtr enlarge_;
  SwsPtr shrink_;
  std::array<std::uint32_t, 256> sws_palette_{};
  // The .mp4's exact enlargements: the palette straight into the YUV planes.
  std::optional<PaletteToYuv> to_yuv_;
  PacketPtr packet_;
  std::vector<std::int16_t> pending_samples_;
  std::int64_t frames_given_ = 0;  // by the caller, on its thread
  // The conversion thread's last frame and its picture, shared with the encoder (a reference).
  std::vector<std::uint8_t> last_pixels_;
  FramePtr last_picture_;
  // The encoding thread's last picture packet, for an FFV1 frame that repeats it.
  PacketPtr last_video_packet_;
  // .mp4, on the encoding thread: the repeats' writer; the last distinct picture, held back until
  // the next one (or the end) says how many frames repeat it; the repeats of the pictures x264
  // holds, by pts, to write after each one's packet; the frame of the next forced key frame.
  std::optional<H264SkipFrames> skip_frames_;
  FramePtr held_picture_;
  std::int64_t held_repeats_ = 0;
  std::map<std::int64_t, std::int64_t> repeats_after_;
  std::int64_t next_key_pts_ = 0;
  PacketPtr repeat_packet_;
  std::int64_t frames_sent_ = 0;
  std::int64_t samples_sent_ = 0;
  // Pictures the encoder is done with, for the conversion thread to fill again.
  std::mutex spare_mutex_;
  std::vector<FramePtr> spare_pictures_;
  // Last, so that its threads stop before anything they use goes.
  std::optional<StagePipeline<RecordingJob>> pipeline_;
};

void VideoWriter::Impl::fail(std::string_view what, int error) const {
  failWith(what.empty() ? errorText(error) : std::string(what) + ": " + errorText(error));
}

void VideoWriter::Impl::failWith(std::string_view why) const {
  throw std::runtime_error("cannot write " + target_.shown + ": " + std::string(why));
}

VideoWriter::Impl::Impl(const VideoTarget& target, int width, int height, int threads,
                        LosslessCodec lossless)
    : target_(target),
      container_(requireContainer(target.path)),
      lossless_(lossless),
      width_(width),
      height_(height),
      scale_x_(width > 0 ? factorAtLeast(screen_width, width) : 1),
      scale_y_(height > 0 ? factorAtLeast(screen_height, height) : 1) {
  const bool native = width == screen_width && height == screen_height;
  if (native && container_ == Container::mp4)
    throw std::runtime_error("cannot write " + target.shown +
                             ": the screen's own 320x200 pixels need .mkv (.mp4's 4:2:0 colour "
                             "cannot hold single-pixel colour)");
  if (!native &&
      (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || width * 3 != height * 4))
    throw std::runtime_error("cannot write " + target.shown + ": the picture size " +
                             std::to_string(width) + "x" + std::to_string(height) +
                             " is not an even 4:3 size");
  if (lossless_ != LosslessCodec::ffv1 && container_ == Container::mp4)
    throw std::runtime_error("cannot write " + target.shown +
                             ": x264's lossless RGB is recorded to .mkv only");
  if (target.streamed && container_ == Container::mp4)
    throw std::runtime_error("cannot write " + target.shown + ": " + mp4_needs_a_file);

  AVFormatContext* format = nullptr;
  check(
      avformat_alloc_output_context2(
          &format, nullptr, container_ == Container::mp4 ? "mp4" : "matroska", target_.url.c_str()),
      "cannot set up the muxer");
  format_.reset(format);
  format_->flags |= AVFMT_FLAG_BITEXACT;

  openVideo(threads);
  openPictureConversion();
  openAudio();
  packet_.reset(av_packet_alloc());
  if (!packet_) fail("", AVERROR(ENOMEM));

  // A stream (FFmpeg's pipe: protocol) never seeks; Matroska then writes without going back.
  const AVIOInterruptCB interrupt{interruptIfAbandoned, reinterpret_cast<void*>(target_.abandoned)};
  check(avio_open2(&format_->pb, target_.url.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr), "");
  AVDictionary* options = nullptr;
  if (container_ == Container::mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  const int written = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  check(written, "");
  try {
    pipeline_.emplace([this](RecordingJob& job) { prepare(job); },
                      [this](RecordingJob& job) { commit(job); }, pipeline_depth);
  } catch (const std::system_error& e) {
    throw std::runtime_error("--record: cannot start a thread for the recording: " +
                             e.code().message());
  }
}

void VideoWriter::Impl::openVideo(int asked_threads) {
  const bool mp4 = container_ == Container::mp4;
  const bool x264_rgb = !mp4 && lossless_ == LosslessCodec::x264_rgb;
  const char* name = mp4 ? "libx264" : x264_rgb ? "libx264rgb" : "ffv1";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) fail(std::string("FFmpeg has no ") + name + " encoder", AVERROR_ENCODER_NOT_FOUND);
  video_encoder_.reset(avcodec_alloc_context3(codec));
  if (!video_encoder_) fail("", AVERROR(ENOMEM));
  AVCodecContext& encoder = *video_encoder_;
  encoder.width = width_;
  encoder.height = height_;
  // The screen's own pixels are 5 wide by 6 tall, so that players show 4:3; enlargements
  // have square pixels.
  const bool native = width_ == screen_width && height_ == screen_height;
  encoder.sample_aspect_ratio = native ? AVRational{5, 6} : AVRational{1, 1};
  encoder.time_base = frame_time_base;
  encoder.framerate = av_inv_q(frame_time_base);
  encoder.flags |= AV_CODEC_FLAG_BITEXACT;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // x264's bytes depend on its thread count, FFV1's (fixed slices) do not.
  encoder.thread_count = asked_threads > 0               ? asked_threads
                         : codec->id == AV_CODEC_ID_H264 ? x264_threads
                                                         : encoderThreads(0);
  if (mp4) {
    encoder.pix_fmt = AV_PIX_FMT_YUV420P;
    encoder.color_range = AVCOL_RANGE_MPEG;
    encoder.colorspace = AVCOL_SPC_SMPTE170M;
    encoder.color_primaries = AVCOL_PRI_SMPTE170M;
    encoder.color_trc = AVCOL_TRC_SMPTE170M;
    // x264 is deterministic for a given thread count (it never uses its non-deterministic mode
    // unless asked), and that count is fixed, so the bytes are the same on any machine.
    check(av_opt_set(encoder.priv_data, "preset", x264_preset, 0), "cannot set the x264 preset");
    check(av_opt_set(encoder.priv_data, "profile", x264_profile, 0), "cannot set the x264 profile");
    check(av_opt_set(encoder.priv_data, "crf", x264_crf, 0), "cannot set the x264 quality");
    // No B-frames, so that a repeat, written after the picture it repeats, is also decoded
    // after it and refers to it; it is faster too (docs/performance.md).
    encoder.max_b_frames = 0;
  } else if (x264_rgb) {
    // The same packed RGB as FFV1's; tagged RGB, so that decoders give back planar RGB rather
    // than passing the planes through a YUV matrix. Its bytes depend on the thread count, as
    // the .mp4's do, which is fixed too.
    encoder.pix_fmt = AV_PIX_FMT_BGR0;
    encoder.color_range = AVCOL_RANGE_JPEG;
    encoder.colorspace = AVCOL_SPC_RGB;
    check(av_opt_set(encoder.priv_data, "preset", x264_rgb_preset, 0),
          "cannot set the x264 preset");
    check(av_opt_set(encoder.priv_data, "qp", x264_rgb_qp, 0), "cannot make x264 lossless");
  } else {
    encoder.pix_fmt = AV_PIX_FMT_BGR0;
    encoder.color_range = AVCOL_RANGE_JPEG;
    encoder.colorspace = AVCOL_SPC_RGB;
    encoder.level = 3;  // FFV1 version 3: slices, so that threads can share a frame
    encoder.slices = ffv1_slices;
    encoder.thread_type = FF_THREAD_SLICE;
    // Every frame a key frame, coded on its own, so that a repeated frame's packet is the one
    // before it, written again.
    encoder.gop_size = 1;
    check(av_opt_set(encoder.priv_data, "coder", ffv1_coder, 0), "cannot set the FFV1 coder");
  }
  check(avcodec_open2(&encoder, codec, nullptr),
        std::string("cannot open the ") + name + " encoder");
  if (mp4) openRepeats();

  video_stream_ = avformat_new_stream(format_.get(), nullptr);
  if (!video_stream_) fail("", AVERROR(ENOMEM));
  video_stream_->time_base = encoder.time_base;
  video_stream_->avg_frame_rate = encoder.framerate;
  if (native) video_stream_->sample_aspect_ratio = encoder.sample_aspect_ratio;
  check(avcodec_parameters_from_context(video_stream_->codecpar, &encoder), "");
}

void VideoWriter::Impl::openRepeats() {
  AVCodecContext& encoder = *video_encoder_;
  try {
    skip_frames_.emplace(std::span<const std::uint8_t>(
        encoder.extradata, static_cast<std::size_t>(std::max(0, encoder.extradata_size))));
  } catch (const std::runtime_error& e) {
    failWith(e.what());
  }
  const std::vector<std::uint8_t> parameter_set = skip_frames_->parameterSet();
  const std::size_t size = static_cast<std::size_t>(encoder.extradata_size) + parameter_set.size();
  auto* header = static_cast<std::uint8_t*>(
      av_realloc(encoder.extradata, size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!header) fail("", AVERROR(ENOMEM));
  std::memcpy(header + encoder.extradata_size, parameter_set.data(), parameter_set.size());
  std::memset(header + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  encoder.extradata = header;
  encoder.extradata_size = static_cast<int>(size);
  repeat_packet_.reset(av_packet_alloc());
  if (!repeat_packet_) fail("", AVERROR(ENOMEM));
}

void VideoWriter::Impl::openPictureConversion() {
  const int enlarged_width = screen_width * scale_x_;
  const int enlarged_height = screen_height * scale_y_;
  const bool whole_multiple = enlarged_width == width_ && enlarged_height == height_;
  // Bit-exact so that the picture does not depend on which SIMD code the CPU runs.
  constexpr int exact = SWS_BITEXACT | SWS_ACCURATE_RND;
  if (container_ == Container::mp4 && whole_multiple) {
    to_yuv_.emplace(width_, height_);
  } else if (container_ == Container::mp4) {
    // swscale converts the palette once per frame and enlarges the planes by point sampling:
    // far cheaper than converting the enlarged RGB picture.
    for (std::size_t i = 0; i < cga_palette.size(); ++i) {
      const Rgb c = cga_palette[i];
      sws_palette_[i] = 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    }
    const AVPixelFormat enlarged_format = AV_PIX_FMT_YUV444P;
    enlarge_.reset(sws_getContext(screen_width, screen_height, AV_PIX_FMT_PAL8, enlarged_width,
                                  enlarged_height, enlarged_format, SWS_POINT | exact, nullptr,
                                  nullptr, nullptr));
    if (!enlarge_) fail("cannot set up the picture conversion", AVERROR(EINVAL));
    // BT.601 limited range, as the stream is tagged.
    const int* bt601 = sws_getCoefficients(SWS_CS_SMPTE170M);
    check(sws_setColorspaceDetails(enlarge_.get(), bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16),
          "cannot set up the picture conversion");
    enlarged_frame_ = allocatePicture(enlarged_format, enlarged_width, enlarged_height);
    // YUV to YUV at the same (limited) range: averaging only, no colour conversion.
    shrink_.reset(sws_getContext(enlarged_width, enlarged_height, enlarged_format, width_, height_,
                                 AV_PIX_FMT_YUV420P, SWS_AREA | exact, nullptr, nullptr, nullptr));
    if (!enlarged_frame_ || !shrink_) fail("cannot set up the picture scaling", AVERROR(EINVAL));
  } else if (!whole_multiple) {
    // swscale's palette input passes through YUV, which would shift the colours; the enlargement
    // is done here and only the area averaging, planar RGB to planar RGB, by swscale.
    enlarged_frame_ = allocatePicture(AV_PIX_FMT_GBRP, enlarged_width, enlarged_height);
    scaled_rgb_frame_ = allocatePicture(AV_PIX_FMT_GBRP, width_, height_);
    shrink_.reset(sws_getContext(enlarged_width, enlarged_height, AV_PIX_FMT_GBRP, width_, height_,
                                 AV_PIX_FMT_GBRP, SWS_AREA | exact, nullptr, nullptr, nullptr));
    if (!enlarged_frame_ || !scaled_rgb_frame_ || !shrink_)
      fail("cannot set up the picture scaling", AVERROR(EINVAL));
  }
}

void VideoWriter::Impl::openAudio() {
  const bool mp4 = container_ == Container::mp4;
  const char* name = mp4 ? "aac" : "flac";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) fail(std::string("FFmpeg has no ") + name + " encoder", AVERROR_ENCODER_NOT_FOUND);
  audio_encoder_.reset(avcodec_alloc_context3(codec));
  if (!audio_encoder_) fail("", AVERROR(ENOMEM));
  AVCodecContext& encoder = *audio_encoder_;
  encoder.sample_rate = sample_rate_hz;
  encoder.time_base = sample_time_base;
  encoder.sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&encoder.ch_layout, 1);
  if (mp4) encoder.bit_rate = aac_bit_rate;
  encoder.flags |= AV_CODEC_FLAG_BITEXACT;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(&encoder, codec, nullptr),
        std::string("cannot open the ") + name + " encoder");

  audio_stream_ = avformat_new_stream(format_.get(), nullptr);
  if (!audio_stream_) fail("", AVERROR(ENOMEM));
  audio_stream_->time_base = encoder.time_base;
  check(avcodec_parameters_from_context(audio_stream_->codecpar, &encoder), "");

  audio_frame_.reset(av_frame_alloc());
  if (!audio_frame_) fail("", AVERROR(ENOMEM));
  audio_frame_->format = encoder.sample_fmt;
  audio_frame_->sample_rate = encoder.sample_rate;
  audio_frame_->nb_samples = encoder.frame_size;
  check(av_channel_layout_copy(&audio_frame_->ch_layout, &encoder.ch_layout), "");
  check(av_frame_get_buffer(audio_frame_.get(), 0), "");
}

void VideoWriter::Impl::convertPicture(const std::uint8_t* pixels, AVFrame& out) {
  if (to_yuv_) {
    to_yuv_->convert(pixels, out.data, out.linesize);
    return;
  }
  if (container_ == Container::mkv) {
    if (!shrink_) {
      expandToBgr0(pixels, scale_x_, scale_y_, out);
      return;
    }
    expandToGbrp(pixels, scale_x_, scale_y_, *enlarged_frame_);
    sws_scale(shrink_.get(), enlarged_frame_->data, enlarged_frame_->linesize, 0,
              enlarged_frame_->height, scaled_rgb_frame_->data, scaled_rgb_frame_->linesize);
    interleaveToBgr0(*scaled_rgb_frame_, out);
    return;
  }
  const std::uint8_t* source[4] = {
      pixels, reinterpret_cast<const std::uint8_t*>(sws_palette_.data()), nullptr, nullptr};
  const int source_stride[4] = {screen_width, 0, 0, 0};
  AVFrame& enlarged = *enlarged_frame_;
  sws_scale(enlarge_.get(), source, source_stride, 0, screen_height, enlarged.data,
            enlarged.linesize);
  sws_scale(shrink_.get(), enlarged.data, enlarged.linesize, 0, enlarged.height, out.data,
            out.linesize);
}

void VideoWriter::Impl::addFrame(const std::uint8_t* pixels) {
  ++frames_given_;
  RecordingJob job;
  job.pixels.assign(pixels, pixels + screen_width * screen_height);
  pipeline_->push(std::move(job));
}

void VideoWriter::Impl::prepare(RecordingJob& job) {
  if (job.pixels.empty()) return;
  if (last_picture_ && job.pixels == last_pixels_) {
    job.repeat = true;
    ++frames_sent_;
    if (container_ == Container::mp4) return;
    job.picture.reset(av_frame_clone(last_picture_.get()));
    if (!job.picture) fail("", AVERROR(ENOMEM));
    job.picture->pts = frames_sent_ - 1;
    return;
  }
  {
    const std::lock_guard lock(spare_mutex_);
    if (!spare_pictures_.empty()) {
      job.picture = std::move(spare_pictures_.back());
      spare_pictures_.pop_back();
    }
  }
  if (!job.picture) {
    job.picture = allocatePicture(video_encoder_->pix_fmt, width_, height_);
    if (!job.picture) fail("", AVERROR(ENOMEM));
  }
  // The encoder may still hold this picture.
  check(av_frame_make_writable(job.picture.get()), "");
  convertPicture(job.pixels.data(), *job.picture);
  job.picture->pts = frames_sent_++;
  last_pixels_ = std::move(job.pixels);
  last_picture_.reset(av_frame_clone(job.picture.get()));
  if (!last_picture_) fail("", AVERROR(ENOMEM));
}

void VideoWriter::Impl::commit(RecordingJob& job) {
  if (job.repeat && skip_frames_) {
    ++held_repeats_;
    return;
  }
  if (!job.picture) {
    encodeSamples(job.samples);
    return;
  }
  if (job.repeat && video_encoder_->codec_id == AV_CODEC_ID_FFV1 && last_video_packet_) {
    writeRepeatedPacket(job.picture->pts);
    return;
  }
  if (skip_frames_) {
    sendHeldPicture();
    held_picture_ = std::move(job.picture);
    held_repeats_ = 0;
    return;
  }
  encode(*video_encoder_, *video_stream_, job.picture.get());
  if (!job.repeat) recycle(std::move(job.picture));
}

void VideoWriter::Impl::sendHeldPicture() {
  if (!held_picture_) return;
  AVFrame& picture = *held_picture_;
  picture.pict_type = AV_PICTURE_TYPE_NONE;
  if (picture.pts >= next_key_pts_) {
    picture.pict_type = AV_PICTURE_TYPE_I;
    next_key_pts_ = picture.pts + key_interval_frames;
  }
  if (held_repeats_ > 0) repeats_after_[picture.pts] = held_repeats_;
  encode(*video_encoder_, *video_stream_, &picture);
  recycle(std::move(held_picture_));
}

void VideoWriter::Impl::recycle(FramePtr picture) {
  // A picture still shared with the conversion thread's last one is not filled again.
  if (!av_frame_is_writable(picture.get())) return;
  const std::lock_guard lock(spare_mutex_);
  spare_pictures_.push_back(std::move(picture));
}

void VideoWriter::Impl::writeWithRepeats() {
  AVPacket& picture = *packet_;
  std::vector<std::uint8_t> bytes(picture.data, picture.data + picture.size);
  std::int64_t repeats = 0;
  if (const auto after = repeats_after_.find(picture.pts); after != repeats_after_.end()) {
    repeats = after->second;
    repeats_after_.erase(after);
  }
  const std::int64_t pts = picture.pts;
  // Each packet in turn through repeat_packet_, which owns its bytes.
  auto write = [&](const std::vector<std::uint8_t>& data, std::int64_t at, bool key) {
    AVPacket& out = *repeat_packet_;
    check(av_new_packet(&out, static_cast<int>(data.size())), "");
    std::memcpy(out.data, data.data(), data.size());
    out.pts = out.dts = at;
    out.duration = 1;
    out.flags = key ? AV_PKT_FLAG_KEY : 0;
    av_packet_rescale_ts(&out, video_encoder_->time_base, video_stream_->time_base);
    out.stream_index = video_stream_->index;
    check(av_interleaved_write_frame(format_.get(), &out), "");
  };
  const bool key = (picture.flags & AV_PKT_FLAG_KEY) != 0;
  try {
    skip_frames_->renumber(bytes);
  } catch (const std::runtime_error& e) {
    failWith(e.what());
  }
  av_packet_unref(&picture);
  write(bytes, pts, key);
  for (std::int64_t i = 1; i <= repeats; ++i) write(skip_frames_->repeat(), pts + i, false);
}

void VideoWriter::Impl::writeRepeatedPacket(std::int64_t pts) {
  check(av_packet_ref(packet_.get(), last_video_packet_.get()), "");
  packet_->pts = packet_->dts = pts;
  packet_->duration = 1;
  av_packet_rescale_ts(packet_.get(), video_encoder_->time_base, video_stream_->time_base);
  packet_->stream_index = video_stream_->index;
  check(av_interleaved_write_frame(format_.get(), packet_.get()), "");
}

void VideoWriter::Impl::sendAudioFrame(const std::int16_t* samples, int count) {
  check(av_frame_make_writable(audio_frame_.get()), "");
  AVFrame& frame = *audio_frame_;
  frame.nb_samples = count;
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    auto* out = reinterpret_cast<float*>(frame.data[0]);
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
  } else {
    std::memcpy(frame.data[0], samples, static_cast<std::size_t>(count) * sizeof(std::int16_t));
  }
  // pts in samples: sample n plays at n / 48000 s, in step with frame k at k * 19912 / 1193182 s.
  frame.pts = samples_sent_;
  samples_sent_ += count;
  encode(*audio_encoder_, *audio_stream_, &frame);
}

void VideoWriter::Impl::addSamples(const std::int16_t* samples, std::size_t count) {
  RecordingJob job;
  job.samples.assign(samples, samples + count);
  pipeline_->push(std::move(job));
}

void VideoWriter::Impl::encodeSamples(const std::vector<std::int16_t>& samples) {
  pending_samples_.insert(pending_samples_.end(), samples.begin(), samples.end());
  // The encoders take whole frames of frame_size samples; the rest waits for more.
  const std::size_t frame_samples = static_cast<std::size_t>(audio_encoder_->frame_size);
  std::size_t used = 0;
  while (pending_samples_.size() - used >= frame_samples) {
    sendAudioFrame(pending_samples_.data() + used, static_cast<int>(frame_samples));
    used += frame_samples;
  }
  pending_samples_.erase(pending_samples_.begin(),
                         pending_samples_.begin() + static_cast<std::ptrdiff_t>(used));
}

void VideoWriter::Impl::encode(AVCodecContext& encoder, AVStream& stream, const AVFrame* frame) {
  check(avcodec_send_frame(&encoder, frame),
        std::string("the ") + encoder.codec->name + " encoder failed");
  for (;;) {
    const int received = avcodec_receive_packet(&encoder, packet_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    check(received, std::string("the ") + encoder.codec->name + " encoder failed");
    // Every picture lasts one frame, the last one too, rather than what the muxer would guess.
    if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
      packet_->duration = 1;
      if (skip_frames_) {
        writeWithRepeats();
        continue;
      }
      if (encoder.codec_id == AV_CODEC_ID_FFV1) {
        if (!last_video_packet_) last_video_packet_.reset(av_packet_alloc());
        if (!last_video_packet_) fail("", AVERROR(ENOMEM));
        av_packet_unref(last_video_packet_.get());
        check(av_packet_ref(last_video_packet_.get(), packet_.get()), "");
      }
    }
    av_packet_rescale_ts(packet_.get(), encoder.time_base, stream.time_base);
    packet_->stream_index = stream.index;
    check(av_interleaved_write_frame(format_.get(), packet_.get()), "");
  }
}

void VideoWriter::Impl::finish() {
  // A run that ends before its first frame starts still has the picture it starts with, the
  // black screen, rather than a file with no video stream.
  if (frames_given_ == 0) {
    const std::array<std::uint8_t, screen_width * screen_height> black{};
    addFrame(black.data());
  }
  // Everything given so far through both stages; the threads then wait, touching nothing.
  pipeline_->drain();
  sendHeldPicture();
  // Both encoders allow a short last frame, so the sound ends on the last sample given.
  if (!pending_samples_.empty()) {
    sendAudioFrame(pending_samples_.data(), static_cast<int>(pending_samples_.size()));
    pending_samples_.clear();
  }
  encode(*video_encoder_, *video_stream_, nullptr);
  encode(*audio_encoder_, *audio_stream_, nullptr);
  check(av_write_trailer(format_.get()), "");
  check(avio_closep(&format_->pb), "");
}

VideoWriter::VideoWriter(const VideoTarget& target, int width, int height, int threads,
                         LosslessCodec lossless)
    : impl_(std::make_unique<Impl>(target, width, height, threads, lossless)) {}

VideoWriter::VideoWriter(const std::string& path, int width, int height, int threads,
                         LosslessCodec lossless)
    : VideoWriter(VideoTarget{path, path, path}, width, height, threads, lossless) {}

VideoWriter::~VideoWriter() = default;

void VideoWriter::addFrame(const std::uint8_t* pixels) {
  impl_->addFrame(pixels);
}

void VideoWriter::addSamples(const std::int16_t* samples, std::size_t count) {
  impl_->addSamples(samples, count);
}

void VideoWriter::finish() {
  impl_->finish();
}

}  // namespace zkv
