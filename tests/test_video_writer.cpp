// SPDX-License-Identifier: GPL-2.0-or-later
// VideoWriter: recordings are read back through libavformat/libavcodec and compared with the
// frames and samples that went in.
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "case_names.h"
#include "host/files/output_file.h"
#include "host/video/ffmpeg_handles.h"
#include "host/video/h264_skip_frames.h"
#include "host/video/palette_to_yuv.h"
#include "host/video/record_format.h"
#include "host/video/stage_pipeline.h"
#include "host/video/video_writer.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "machine/palette.h"
#include "machine/timing.h"

namespace zkv {
namespace {

using testing::PrintTo;

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;
// The machine's palette as whole numbers, for comparing decoded colours with tolerances.
constexpr std::array<Rgb, 4> palette = [] {
  std::array<Rgb, 4> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {cga_palette[i].r, cga_palette[i].g, cga_palette[i].b};
  return out;
}();

// The band of rows from here down holds one-pixel detail; above it, solid blocks.
constexpr int detail_top_row = 120;

// Frame k: blocks of all four colours sliding right above a band of one-pixel diagonal stripes.
std::vector<std::uint8_t> syntheticFrame(int k) {
  std::vector<std::uint8_t> pixels(screen_width * screen_height);
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      // Integer division makes the blocks 20 pixels wide and 12 rows high. For x = 30, y = 12, k =
      // 5 the upper branch gives (30 + 10) / 20 + 1 = 3. In the lower branch a step of one pixel
      // sideways or down changes the colour, so a misplaced row or column shows at once.
      const int colour = y < detail_top_row ? ((x + 2 * k) / 20 + y / 12) % 4 : (x + y + k) % 4;
      pixels[y * screen_width + x] = static_cast<std::uint8_t>(colour);
    }
  }
  return pixels;
}

// A square wave of about 440 Hz with a small ramp on top, so that every sample value counts.
std::vector<std::int16_t> syntheticSamples(std::size_t count) {
  // The sign flips after 55 samples, so a period is 110 samples, and the ramp restarts after 61.
  // The two together repeat only after 6710 samples, which makes a shifted or dropped stretch of
  // sound visible. Values stay within -6030 to 6030: n = 0 gives -6030 and n = 55 gives 6025.
  std::vector<std::int16_t> samples(count);
  for (std::size_t n = 0; n < count; ++n)
    samples[n] =
        static_cast<std::int16_t>((n / 55) % 2 ? 6000 : -6000) + static_cast<int>(n % 61) - 30;
  return samples;
}

// Gives frames and samples the way the host does: after each frame, the sound through its end.
void feed(VideoWriter& writer, int frames, std::size_t sample_count) {
  const std::vector<std::int16_t> sound = syntheticSamples(sample_count);
  std::size_t given = 0;
  for (int k = 0; k < frames; ++k) {
    writer.addFrame(syntheticFrame(k).data());
    // The total due is worked out afresh from the frame number instead of adding a rounded amount
    // per frame, so rounding cannot build up. At about 801.03 samples a frame, a call with 3
    // frames and 2000 samples hands over 801, 801 and then the 398 left under the cap.
    const std::size_t due =
        std::min<std::size_t>(sample_count, (k + 1) * frame_cycles * sample_rate_hz / timer_hz);
    writer.addSamples(sound.data() + given, due - given);
    given = due;
  }
  // Hands over whatever sound lies past the last frame. When the frames outlast the sound, given
  // has already reached sample_count and the length here is zero.
  writer.addSamples(sound.data() + given, sample_count - given);
}

void record(const fs::path& path, int frames, std::size_t sample_count, int width = 1600,
            int height = 1200, int threads = 0, LosslessCodec lossless = LosslessCodec::ffv1) {
  VideoWriter writer(path.string(), width, height, threads, lossless);
  feed(writer, frames, sample_count);
  // The finish has to be explicit, because a writer that is merely destroyed counts as an
  // abandoned recording, as TemporaryFileIsGoneAfterFinishAndWithoutIt shows.
  writer.finish();
}

// A fresh folder per test and its sorted listing.
struct TempDir : testing::TempDir {
  // This member hides the base's path() function, so tests write dir.path without a call. The base
  // call must stay qualified, since a plain path here would name the member being initialised.
  const fs::path path = testing::TempDir::path();
  std::vector<std::string> names() const { return testing::sortedNames(path); }
};

// A file that cannot be opened reads as an empty string, not as an error, so a test that compares
// two files should also check that there is something in them.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One decoded picture as packed RGB.
struct Picture {
  int index;
  AVRational pts_seconds;  // pts times the stream's time base
  int width;
  int height;
  std::vector<std::uint8_t> rgb;
  // The coordinates must lie inside the picture, as nothing checks them. The rows are packed
  // without padding, so a pixel's offset is (y * width + x) * 3, widened before the
  // multiplication.
  Rgb at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// A picture packet as the container holds it, in decoding order.
struct VideoPacket {
  std::int64_t pts;  // in the stream's time base
  int size_bytes;
  bool key;
};

struct ReadBack {
  unsigned stream_count = 0;
  double duration_seconds = 0;
  AVCodecID video_codec = AV_CODEC_ID_NONE;
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  AVRational video_time_base{};
  AVRational video_frame_rate{};
  AVColorSpace colour_space{};
  AVColorPrimaries primaries{};
  AVColorTransferCharacteristic transfer{};
  AVColorRange range{};
  AVRational sample_aspect{};
  int frames = 0;
  std::int64_t sample_count = 0;
  std::vector<std::int16_t> samples;  // when the decoder gives 16-bit samples
  // The largest gap between a sound frame's timestamp and its first sample's place n / 48000 s.
  double worst_sound_time_error_s = 0;
  std::vector<VideoPacket> video_packets;
};

// Demuxes and decodes path, handing every picture to on_picture in display order.
ReadBack readBack(const fs::path& path, const std::function<void(const Picture&)>& on_picture) {
  ReadBack result;
  AVFormatContext* raw_input = nullptr;
  if (avformat_open_input(&raw_input, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + path.string());
  InputFormatPtr input(raw_input);
  if (avformat_find_stream_info(input.get(), nullptr) < 0)
    throw std::runtime_error("no stream info");
  result.stream_count = input->nb_streams;
  result.duration_seconds = static_cast<double>(input->duration) / AV_TIME_BASE;

  std::vector<CodecContextPtr> decoders(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) throw std::runtime_error("no decoder");
    decoders[i].reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoders[i].get(), par);
    decoders[i]->thread_count = 0;  // all cores
    if (avcodec_open2(decoders[i].get(), codec, nullptr) < 0)
      throw std::runtime_error("no decoder");
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      result.video_codec = par->codec_id;
      result.video_time_base = input->streams[i]->time_base;
      result.video_frame_rate = input->streams[i]->avg_frame_rate;
      result.colour_space = par->color_space;
      result.primaries = par->color_primaries;
      result.transfer = par->color_trc;
      result.range = par->color_range;
      // As players read it: the container's display size, else the stream's own.
      result.sample_aspect = av_guess_sample_aspect_ratio(input.get(), input->streams[i], nullptr);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      result.audio_codec = par->codec_id;
    }
  }

  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  SwsPtr to_rgb;
  auto drain = [&](unsigned stream) {
    AVCodecContext* decoder = decoders[stream].get();
    while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
      if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
        const double pts_s = static_cast<double>(frame->best_effort_timestamp) *
                             av_q2d(input->streams[stream]->time_base);
        const double place_s = static_cast<double>(result.sample_count) / sample_rate_hz;
        result.worst_sound_time_error_s =
            std::max(result.worst_sound_time_error_s, std::abs(pts_s - place_s));
        result.sample_count += frame->nb_samples;
        if (frame->format == AV_SAMPLE_FMT_S16) {
          const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
          result.samples.insert(result.samples.end(), s, s + frame->nb_samples);
        }
        continue;
      }
      Picture picture{result.frames++, {}, frame->width, frame->height, {}};
      const AVRational tb = input->streams[stream]->time_base;
      picture.pts_seconds = av_mul_q({static_cast<int>(frame->best_effort_timestamp), 1}, tb);
      picture.rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
      to_rgb.reset(sws_getCachedContext(
          to_rgb.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_RGB24,
          SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
      const int* bt601 = sws_getCoefficients(SWS_CS_SMPTE170M);
      sws_setColorspaceDetails(to_rgb.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
      std::uint8_t* out[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
      const int out_stride[4] = {frame->width * 3, 0, 0, 0};
      sws_scale(to_rgb.get(), frame->data, frame->linesize, 0, frame->height, out, out_stride);
      on_picture(picture);
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const auto stream = static_cast<unsigned>(packet->stream_index);
    if (decoders[stream]->codec_type == AVMEDIA_TYPE_VIDEO)
      result.video_packets.push_back(
          {packet->pts, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    avcodec_send_packet(decoders[stream].get(), packet.get());
    av_packet_unref(packet.get());
    drain(stream);
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    avcodec_send_packet(decoders[i].get(), nullptr);
    drain(i);
  }
  return result;
}

double seconds(AVRational r) {
  return av_q2d(r);
}

// The source pixel under output pixel (x, y) at a whole multiple.
Rgb sourceColour(const std::vector<std::uint8_t>& source, int x, int y, int scale_x, int scale_y) {
  // Integer division maps a block of output pixels to one source pixel: at 5 by 6, output (12, 13)
  // comes from source (2, 2). The source bytes must be 0 to 3, as they index the palette
  // unchecked.
  return palette[source[(y / scale_y) * screen_width + x / scale_x]];
}

// The source picture enlarged by whole factors, as packed RGB.
std::vector<std::uint8_t> enlarged(const std::vector<std::uint8_t>& source, int scale_x,
                                   int scale_y) {
  const std::size_t row_bytes = static_cast<std::size_t>(screen_width) * scale_x * 3;
  std::vector<std::uint8_t> rgb(row_bytes * screen_height * scale_y);
  for (int y = 0; y < screen_height * scale_y; ++y) {
    std::uint8_t* row = &rgb[y * row_bytes];
    // Only the first row of each group of scale_y rows is built pixel by pixel; the rest copy the
    // row above. Row 0 is a multiple of any scale, so the copy never reaches before the buffer.
    if (y % scale_y != 0) {
      std::copy_n(row - row_bytes, row_bytes, row);
      continue;
    }
    for (int x = 0; x < screen_width * scale_x; ++x)
      for (const int channel : sourceColour(source, x, y, scale_x, scale_y))
        *row++ = static_cast<std::uint8_t>(channel);
  }
  return rgb;
}

// True if every source pixel within radius of (sx, sy) has the colour of (sx, sy).
bool solidAround(const std::vector<std::uint8_t>& source, int sx, int sy, int radius) {
  // The square is clipped at the picture's borders, so a pixel in a corner is judged by the
  // neighbours it has.
  for (int y = std::max(0, sy - radius); y <= std::min(screen_height - 1, sy + radius); ++y)
    for (int x = std::max(0, sx - radius); x <= std::min(screen_width - 1, sx + radius); ++x)
      if (source[y * screen_width + x] != source[sy * screen_width + sx]) return false;
  return true;
}

// At 9956 / 596591 s each, 300 frames last about 5.006 s, just over the five seconds of sound
// below. The picture thus ends last, and the expected file durations are computed from the frame
// count.
constexpr int test_frames = 300;
constexpr std::size_t test_samples = 5 * sample_rate_hz;

TEST(VideoWriter, MatroskaHoldsEveryFrameAndSampleExactly) {
  TempDir dir;
  const fs::path path = dir.path / "show.mkv";
  record(path, test_frames, test_samples);

  int mismatched_frames = 0;
  double worst_time_error_s = 0;
  // The callback only counts differences and keeps the worst time error, so a broken recording
  // gives a few failures at the end instead of one per frame.
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    const double expected_s = picture.index * static_cast<double>(frame_cycles) / timer_hz;
    worst_time_error_s =
        std::max(worst_time_error_s, std::abs(seconds(picture.pts_seconds) - expected_s));
    if (picture.rgb != enlarged(syntheticFrame(picture.index), 5, 6)) ++mismatched_frames;
  });

  EXPECT_EQ(back.stream_count, 2u);
  EXPECT_EQ(back.video_codec, AV_CODEC_ID_FFV1);
  EXPECT_EQ(back.audio_codec, AV_CODEC_ID_FLAC);
  EXPECT_EQ(back.colour_space, AVCOL_SPC_RGB);
  EXPECT_EQ(back.range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(back.frames, test_frames);
  EXPECT_EQ(mismatched_frames, 0);
  // Matroska keeps milliseconds, rounded to nearest.
  EXPECT_LE(worst_time_error_s, 0.0005 + 1e-9);
  EXPECT_LE(back.worst_sound_time_error_s, 0.0005 + 1e-9);
  // The picture outlasts the sound: the last frame keeps its full duration.
  EXPECT_NEAR(back.duration_seconds, test_frames * static_cast<double>(frame_cycles) / timer_hz,
              0.001);
  const std::vector<std::int16_t> given = syntheticSamples(test_samples);
  // The sizes must agree before the comparison below, which walks back.samples for as many steps
  // as given has.
  ASSERT_EQ(back.samples.size(), given.size());
  const auto first_difference = std::mismatch(given.begin(), given.end(), back.samples.begin());
  // When all samples agree, the distance equals the full count; otherwise the failure shows the
  // index of the first sample that differs.
  EXPECT_EQ(first_difference.first - given.begin(), std::ssize(given));
}

// Most of the show's frames repeat the one before; a repeat is converted once and its picture
// (mp4) or its packet (mkv) handed on again, and still takes its own frame's place.
struct RepeatCase {
  const char* name;
  const char* file;
  bool exact;           // lossless: every decoded picture is its frame's
  double time_error_s;  // Matroska keeps milliseconds
};

class RepeatedFrames : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedFrames, KeepTheirCountTimesAndPictures) {
  const RepeatCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.path / c.file;
  constexpr int frames = 120;
  // Runs of 1, 2, 3 and 4 equal frames, over and over.
  auto pictureOf = [](int k) { return (k / 10) * 4 + std::min(3, k % 10 / 2); };
  {
    VideoWriter writer(path.string(), 1600, 1200);
    for (int k = 0; k < frames; ++k) writer.addFrame(syntheticFrame(pictureOf(k)).data());
    writer.finish();
  }
  const AVRational frame_period = {9956, 596591};
  int off_time = 0;
  int mismatched = 0;
  int worst_channel_error = 0;
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    const double error_s = std::abs(seconds(picture.pts_seconds) -
                                    seconds(av_mul_q({picture.index, 1}, frame_period)));
    if (error_s > c.time_error_s + 1e-9) ++off_time;
    const int shown = pictureOf(picture.index);
    const std::vector<std::uint8_t> source = syntheticFrame(shown);
    if (c.exact) {
      if (picture.rgb != enlarged(source, 5, 6)) ++mismatched;
      return;
    }
    // The middle of solid blocks (20 wide, 12 tall, sliding 2 a picture), away from the edges
    // that 4:2:0 colour softens.
    const int x = 80 + ((10 - 2 * shown) % 20 + 20) % 20;
    for (int y = 30; y < 100; y += 12) {
      const Rgb want = sourceColour(source, x * 5 + 2, y * 6 + 3, 5, 6);
      const Rgb got = picture.at(x * 5 + 2, y * 6 + 3);
      for (int i = 0; i < 3; ++i)
        worst_channel_error = std::max(worst_channel_error, std::abs(want[i] - got[i]));
    }
  });
  EXPECT_EQ(back.frames, frames);
  EXPECT_EQ(off_time, 0);
  EXPECT_EQ(mismatched, 0);
  EXPECT_LE(worst_channel_error, 12);
}

const RepeatCase repeat_cases[] = {{"mp4", "show.mp4", false, 0},
                                   {"mkv", "show.mkv", true, 0.0005}};
INSTANTIATE_TEST_SUITE_P(Containers, RepeatedFrames, ::testing::ValuesIn(repeat_cases),
                         testing::CaseName{});

// What FFmpeg's decoders say while a test decodes, down to their debug notes (where the H.264
// decoder reports a picture number that skips one), restored after.
class DecoderNotes {
 public:
  DecoderNotes() : level_(av_log_get_level()) {
    {
      const std::lock_guard lock(mutex());
      notes().clear();
    }
    av_log_set_level(AV_LOG_DEBUG);
    av_log_set_callback(&DecoderNotes::keep);
  }
  ~DecoderNotes() {
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(level_);
  }
  DecoderNotes(const DecoderNotes&) = delete;
  DecoderNotes& operator=(const DecoderNotes&) = delete;
  // The notes that say the stream is damaged: errors, and pictures numbered with a gap.
  std::vector<std::string> complaints() const {
    const std::lock_guard lock(mutex());
    std::vector<std::string> out;
    for (const auto& [level, text] : notes())
      if (level <= AV_LOG_ERROR || text.find("gap") != std::string::npos) out.push_back(text);
    return out;
  }

 private:
  static std::vector<std::pair<int, std::string>>& notes() {
    static std::vector<std::pair<int, std::string>> kept;
    return kept;
  }
  // The decoder's threads log at once.
  static std::mutex& mutex() {
    static std::mutex kept;
    return kept;
  }
  static void keep(void*, int level, const char* format, va_list args) {
    std::array<char, 1024> line{};
    std::vsnprintf(line.data(), line.size(), format, args);
    const std::lock_guard lock(mutex());
    notes().emplace_back(level, line.data());
  }
  int level_;
};

// An .mp4's repeat is a picture of skipped macroblocks written beside x264's: a few bytes that
// decode to exactly the picture before, numbered so that x264's pictures after it follow on.
// Key frames come on show time: at least every 250 frames, however few pictures x264 codes.
// x264's global header at 64x48, with max_b_frames B-frames (-1: x264's own choice).
std::vector<std::uint8_t> x264Header(int max_b_frames, int references) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) throw std::runtime_error("no libx264");
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  encoder->width = 64;
  encoder->height = 48;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, 60};
  encoder->max_b_frames = max_b_frames;
  encoder->refs = references;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) throw std::runtime_error("no x264");
  return {encoder->extradata, encoder->extradata + encoder->extradata_size};
}

// Repeats are written only into a stream they can follow: one whose pictures are decoded in
// the order they are shown, each from the one before. Anything else is refused in one line
// rather than written wrong.
TEST(H264SkipFrames, FollowOnlyAStreamWithoutBFramesFromOnePictureBefore) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {{"no B-frames, one reference", x264Header(0, 1), nullptr},
                        {"B-frames", x264Header(-1, 1), "picture order"},
                        {"three references", x264Header(0, 3), "more than one picture"},
                        {"no header", {}, "no sequence parameter set"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.refusal) {
      const H264SkipFrames repeats(c.header);
      const std::vector<std::uint8_t> parameter_set = repeats.parameterSet();
      ASSERT_GE(parameter_set.size(), 5u);
      EXPECT_EQ(parameter_set[4] & 0x1F, 8) << "a picture parameter set";
      continue;
    }
    try {
      const H264SkipFrames repeats(c.header);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

TEST(VideoWriter, Mp4RepeatsDecodeToExactlyThePictureBeforeAndKeyFramesComeOnTime) {
  TempDir dir;
  const fs::path path = dir.path / "show.mp4";
  constexpr int frames = 1200;
  constexpr int held_frames = 4;  // x264 codes 300 pictures: its own keyint would give two keys
  {
    VideoWriter writer(path.string(), 640, 480);
    for (int k = 0; k < frames; ++k) writer.addFrame(syntheticFrame(k / held_frames).data());
    writer.finish();
  }
  const DecoderNotes notes;
  std::vector<std::uint8_t> previous;
  int repeats_changed = 0;
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    if (picture.index % held_frames != 0 && picture.rgb != previous) ++repeats_changed;
    previous = picture.rgb;
  });
  EXPECT_EQ(back.frames, frames);
  EXPECT_EQ(repeats_changed, 0);
  EXPECT_EQ(notes.complaints(), std::vector<std::string>{});
  ASSERT_EQ(back.video_packets.size(), static_cast<std::size_t>(frames));
  const std::int64_t frame_ticks = back.video_packets[1].pts - back.video_packets[0].pts;
  int largest_repeat_bytes = 0;
  std::vector<std::int64_t> key_frames;
  for (std::size_t k = 0; k < back.video_packets.size(); ++k) {
    const VideoPacket& packet = back.video_packets[k];
    EXPECT_EQ(packet.pts, static_cast<std::int64_t>(k) * frame_ticks) << "packet " << k;
    if (k % held_frames != 0)
      largest_repeat_bytes = std::max(largest_repeat_bytes, packet.size_bytes);
    if (packet.key) key_frames.push_back(static_cast<std::int64_t>(k));
  }
  EXPECT_LE(largest_repeat_bytes, 32);
  // The first picture at or after 250 frames on from the key frame before: frame 252, 504, ...
  EXPECT_EQ(key_frames, (std::vector<std::int64_t>{0, 252, 504, 756, 1008}));
}

TEST(VideoWriter, Mp4IsH264AndAacAtTheFrameRateWithThePaletteColours) {
  TempDir dir;
  const fs::path path = dir.path / "show.mp4";
  record(path, test_frames, test_samples);

  // The exact length of a frame in seconds, about 59.92 frames a second. As a fraction it can be
  // compared with av_cmp_q, which catches a frame rate rounded to 60 or 59.94.
  const AVRational frame_period = {9956, 596591};
  int frames_off_time = 0;
  int solid_pixels_checked = 0;
  int worst_channel_error = 0;
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    if (av_cmp_q(picture.pts_seconds, av_mul_q({picture.index, 1}, frame_period)) != 0)
      ++frames_off_time;
    if (picture.index != 150) return;
    const std::vector<std::uint8_t> source = syntheticFrame(picture.index);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        // H.264 is lossy and 4:2:0 stores colour at half resolution, so colours blend across
        // edges. Two source pixels of margin, 10 output pixels across and 12 down, keep the
        // comparison away from them. The striped band has no solid spot and drops out altogether.
        if (!solidAround(source, x / 5, y / 6, 2)) continue;
        const Rgb want = sourceColour(source, x, y, 5, 6);
        const Rgb got = picture.at(x, y);
        for (int c = 0; c < 3; ++c)
          worst_channel_error = std::max(worst_channel_error, std::abs(got[c] - want[c]));
        ++solid_pixels_checked;
      }
    }
  });

  EXPECT_EQ(back.stream_count, 2u);
  EXPECT_EQ(back.video_codec, AV_CODEC_ID_H264);
  EXPECT_EQ(back.audio_codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(av_cmp_q(av_inv_q(back.video_frame_rate), frame_period), 0);
  EXPECT_EQ(back.colour_space, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(back.primaries, AVCOL_PRI_SMPTE170M);
  EXPECT_EQ(back.transfer, AVCOL_TRC_SMPTE170M);
  EXPECT_EQ(back.range, AVCOL_RANGE_MPEG);
  EXPECT_EQ(back.frames, test_frames);
  EXPECT_EQ(frames_off_time, 0);
  EXPECT_NEAR(back.duration_seconds, test_frames * seconds(frame_period), 0.001);
  // AAC works in blocks of 1024 samples, so the decoded count may differ from the input by up to a
  // block of padding.
  EXPECT_NEAR(static_cast<double>(back.sample_count), static_cast<double>(test_samples), 1024);
  const std::string bytes = contents(path);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));  // +faststart: playable while downloading
  // Guards against the colour check passing because nothing was compared. In frame 150, 82 source
  // rows by 260 columns qualify; times 30 output pixels each, that is 639600 against the 480000
  // asked for.
  EXPECT_GT(solid_pixels_checked, 1600 * 1200 / 4);
  EXPECT_LE(worst_channel_error, 6);
}

TEST(VideoWriter, SameInputWritesSameBytes) {
  TempDir dir;
  // An .mp4 is H.264 even with the ffv1 value, as the test above shows, and it refuses x264_rgb,
  // so these three pairs cover the encoders in use.
  for (const auto& [extension, lossless] :
       {std::pair{".mp4", LosslessCodec::ffv1}, std::pair{".mkv", LosslessCodec::ffv1},
        std::pair{".mkv", LosslessCodec::x264_rgb}}) {
    SCOPED_TRACE(std::string(extension) + (lossless == LosslessCodec::ffv1 ? "" : " fast"));
    // Different names, too: nothing of the file name may end up inside.
    const fs::path first = dir.path / (std::string("first") + extension);
    const fs::path second = dir.path / (std::string("second") + extension);
    record(first, 60, sample_rate_hz, 1600, 1200, 0, lossless);
    record(second, 60, sample_rate_hz, 1600, 1200, 0, lossless);
    const std::string first_bytes = contents(first);
    // Two files that could not be read would both come back empty and compare equal; the size
    // check rules that out.
    EXPECT_GT(first_bytes.size(), 1000u);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole video files.
    EXPECT_TRUE(first_bytes == contents(second));
  }
}

// The area averaging comes before either lossless codec, so both keep the averaged colours.
TEST(VideoWriter, ShrunkPictureMixesAtMostTwoSourcePixelsPerAxis) {
  for (const LosslessCodec lossless : {LosslessCodec::ffv1, LosslessCodec::x264_rgb}) {
    SCOPED_TRACE(lossless == LosslessCodec::ffv1 ? "FFV1" : "x264 RGB");
    TempDir dir;
    const fs::path path = dir.path / "small.mkv";
    constexpr int width = 960;
    constexpr int height = 720;
    record(path, 2, 0, width, height, 0, lossless);

    int exact_checked = 0;
    int not_exact = 0;
    int outside_neighbours = 0;
    const ReadBack back = readBack(path, [&](const Picture& picture) {
      const std::vector<std::uint8_t> source = syntheticFrame(picture.index);
      for (int y = 0; y < height; ++y) {
        // The source rows the pixel touches, its lower edge included: one or two.
        const int row_top = y * screen_height / height;
        const int row_bottom = std::min(screen_height - 1, (y + 1) * screen_height / height);
        for (int x = 0; x < width; ++x) {
          // Three output columns share a source column. Column 1 touches source column 0 alone,
          // while column 2 ends at 3 * 320 / 960 = 1 and so is allowed source column 1 as well.
          // For the rows, 3.6 to one, row 3 runs from 600 / 720 = 0 to 800 / 720 = 1.
          const int column_left = x * screen_width / width;
          const int column_right = std::min(screen_width - 1, (x + 1) * screen_width / width);
          const Rgb got = picture.at(x, y);
          // The bounds start inverted, so the first source pixel visited sets both of them.
          Rgb low = {255, 255, 255};
          Rgb high = {0, 0, 0};
          for (int sy = row_top; sy <= row_bottom; ++sy) {
            for (int sx = column_left; sx <= column_right; ++sx) {
              const Rgb c = palette[source[sy * screen_width + sx]];
              for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], c[i]);
                high[i] = std::max(high[i], c[i]);
              }
            }
          }
          // With one source pixel there is nothing to average: low and high are both its colour
          // and the output must match it exactly. This holds for two columns in three and 13 rows
          // in 18, about 48 % of the pixels, which clears the threshold checked after the loop.
          if (row_top == row_bottom && column_left == column_right) {
            ++exact_checked;
            if (got != low) ++not_exact;
          }
          // An average cannot leave the range of what it mixes, so a channel outside the bounds
          // means that a pixel further away was drawn in.
          for (int i = 0; i < 3; ++i)
            if (got[i] < low[i] || got[i] > high[i]) ++outside_neighbours;
        }
      }
    });

    EXPECT_EQ(back.frames, 2);
    // Two pixels in five lie wholly inside one source pixel; over two frames.
    EXPECT_GT(exact_checked, 2 * width * height * 2 / 5);
    EXPECT_EQ(not_exact, 0);
    EXPECT_EQ(outside_neighbours, 0);
  }
}

TEST(VideoWriter, FailureThrowsOneLineAndLeavesNoFile) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  const Case cases[] = {
      {"missing/show.mkv", 1600, 1200},                            // no such directory
      {"missing/show.mp4", 1600, 1200}, {"show.avi", 1600, 1200},  // no such container
      {"show.mkv", 1600, 1000},                                    // not 4:3
      {"show.mp4", 961, 721},                                      // odd
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path / c.name;
    try {
      // Construction alone has to throw, before any frame is given. The message must name the
      // path, stay on one line, and leave the folder empty.
      VideoWriter writer(path.string(), c.width, c.height);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_TRUE(dir.names().empty());
  }
}

// Files may grow to limit_bytes while this lives; beyond, writes fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit_bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Starts from the saved limits so that the hard limit stays as it was. An unprivileged process
    // may raise its soft limit again only up to the hard one, and the destructor depends on that.
    rlimit limited = saved_;
    limited.rlim_cur = limit_bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the writer can report.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so that no write can exceed it once the signal has its former
    // effect again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  // A copy's destructor would lift the limit while the original still relied on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// A recording as a run makes it: into its output file's temporary name, which is given the
// final name only once the writer has finished.
void recordAsARun(const fs::path& path, int frames, std::size_t sample_count) {
  // The order of declaration matters: the writer is destroyed before the file it writes to, and
  // the file before the names it was given. If anything below throws, commit() is not reached and
  // the final name is not given.
  TemporaryNames names;
  OutputFile file(newFileTarget(path.parent_path().string(), path.filename().string()), names);
  VideoWriter writer(VideoTarget{path.string(), file.writerUrl(), path.string()}, 1600, 1200);
  feed(writer, frames, sample_count);
  writer.finish();
  file.finishWriting();
  file.commit();
}

TEST(VideoWriter, FullDiskThrowsOneLineAndLeavesNoFile) {
  TempDir dir;
  const fs::path path = dir.path / "show.mkv";
  try {
    // The limit covers the whole process, so it lives only inside the try block. Unwinding has
    // restored it by the time the handler runs.
    const FileSizeLimit limit(256 * 1024);
    recordAsARun(path, 120, 2 * sample_rate_hz);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    // The ending is the system's text for EFBIG, so the cause of the failed write has to survive
    // all the way into the message.
    EXPECT_EQ(std::string(error.what()), "cannot write " + path.string() + ": File too large");
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(VideoWriter, TemporaryFileIsGoneAfterFinishAndWithoutIt) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "abandoned");
    TempDir dir;
    {
      // A filesystem without unnamed files (O_TMPFILE), where the name shows while writing.
      TemporaryNames names;
      OutputFile file(newFileTarget(dir.path.string(), "show.mkv"), names,
                      {OutputFile::Temporary::named, nullptr});
      VideoWriter writer(VideoTarget{"show.mkv", file.writerUrl(), "show.mkv"}, 1600, 1200);
      feed(writer, 3, 2000);
      // A hidden name beside the final one: ".show.mkv.zkv-unfinished-" and six random
      // characters.
      ASSERT_EQ(dir.names().size(), 1u);
      EXPECT_EQ(dir.names()[0].rfind(".show.mkv.zkv-unfinished-", 0), 0u) << dir.names()[0];
      EXPECT_EQ(dir.names()[0].size(), std::string(".show.mkv.zkv-unfinished-XXXXXX").size());
      if (finish) {
        writer.finish();
        file.finishWriting();
        file.commit();
      }
    }
    EXPECT_EQ(dir.names(),
              finish ? std::vector<std::string>{"show.mkv"} : std::vector<std::string>{});
  }
}

TEST(VideoWriter, NativeMatroskaHoldsTheScreenPixelForPixelAtFiveToSix) {
  TempDir dir;
  const fs::path path = dir.path / "native.mkv";
  record(path, 120, sample_rate_hz, screen_width, screen_height);
  int mismatched_frames = 0;
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    // A failed ASSERT leaves only this call of the lambda, so the later pictures are still decoded
    // and checked.
    ASSERT_EQ(picture.width, screen_width);
    ASSERT_EQ(picture.height, screen_height);
    if (picture.rgb != enlarged(syntheticFrame(picture.index), 1, 1)) ++mismatched_frames;
  });
  EXPECT_EQ(back.video_codec, AV_CODEC_ID_FFV1);
  EXPECT_EQ(back.frames, 120);
  EXPECT_EQ(mismatched_frames, 0);
  // Matroska keeps a display width in whole pixels, 267 for 320 x 5/6: within 0.2 % of 4:3.
  EXPECT_NEAR(av_q2d(back.sample_aspect), 5.0 / 6.0, 0.002)
      << back.sample_aspect.num << ":" << back.sample_aspect.den;
}

// A lossless .mkv in either codec, at a whole multiple or at the screen's own size.
struct LosslessCase {
  const char* name;
  LosslessCodec lossless;
  // The codec expected in the finished file, whereas lossless above is what the writer is asked
  // for.
  AVCodecID codec;
  int width;
  int height;
};

class LosslessMatroska : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessMatroska, DecodesToThePaletteColoursAndTheSamplesGiven) {
  const LosslessCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir.path / "show.mkv";
  // Past x264's first keyframe interval (250 frames), so that predicted frames after a second
  // keyframe are checked too.
  record(path, test_frames, test_samples, c.width, c.height, 0, c.lossless);
  // Gives 5 and 6 for the enlarged cases and 1 and 1 for the native ones, where enlarged() amounts
  // to a plain palette lookup.
  const int scale_x = c.width / screen_width;
  const int scale_y = c.height / screen_height;
  int mismatched_frames = 0;
  const ReadBack back = readBack(path, [&](const Picture& picture) {
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    if (picture.rgb != enlarged(syntheticFrame(picture.index), scale_x, scale_y))
      ++mismatched_frames;
  });
  EXPECT_EQ(back.video_codec, c.codec);
  EXPECT_EQ(back.audio_codec, AV_CODEC_ID_FLAC);
  EXPECT_EQ(back.colour_space, AVCOL_SPC_RGB);
  EXPECT_EQ(back.frames, test_frames);
  EXPECT_EQ(mismatched_frames, 0);
  EXPECT_NEAR(back.duration_seconds, test_frames * static_cast<double>(frame_cycles) / timer_hz,
              0.001);
  // Matroska keeps a display width in whole pixels, 267 for 320 x 5/6: within 0.2 % of 4:3. An
  // enlargement may leave the shape unsaid (0:1), which players take as square.
  const double aspect = back.sample_aspect.num == 0 ? 1.0 : av_q2d(back.sample_aspect);
  EXPECT_NEAR(aspect, c.width == screen_width ? 5.0 / 6.0 : 1.0, 0.002)
      << back.sample_aspect.num << ":" << back.sample_aspect.den;
  const std::vector<std::int16_t> given = syntheticSamples(test_samples);
  ASSERT_EQ(back.samples.size(), given.size());
  EXPECT_TRUE(std::equal(given.begin(), given.end(), back.samples.begin()));
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, LosslessMatroska,
    ::testing::Values(
        LosslessCase{"ffv1_enlarged", LosslessCodec::ffv1, AV_CODEC_ID_FFV1, 1600, 1200},
        LosslessCase{"ffv1_native", LosslessCodec::ffv1, AV_CODEC_ID_FFV1, screen_width,
                     screen_height},
        LosslessCase{"x264_rgb_enlarged", LosslessCodec::x264_rgb, AV_CODEC_ID_H264, 1600, 1200},
        LosslessCase{"x264_rgb_native", LosslessCodec::x264_rgb, AV_CODEC_ID_H264, screen_width,
                     screen_height}),
    [](const ::testing::TestParamInfo<LosslessCase>& info) { return info.param.name; });

// Only .mkv holds a lossless RGB picture; the command line refuses the pairing first.
// What an .mp4 cannot hold, refused as the file is opened: one line that points to .mkv.
struct Mp4Refusal {
  const char* name;
  int width, height;
  LosslessCodec lossless;
};

class Mp4Refuses : public ::testing::TestWithParam<Mp4Refusal> {};

TEST_P(Mp4Refuses, WithOneLineNamingMkv) {
  const Mp4Refusal& c = GetParam();
  TempDir dir;
  try {
    VideoWriter writer((dir.path / "v.mp4").string(), c.width, c.height, 0, c.lossless);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(".mkv"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  EXPECT_TRUE(dir.names().empty());
}

// Each row departs in one respect from 1600x1200 with ffv1, which the tests above do record as
// .mp4. The first can therefore only be refused for its codec and the second for its size.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp4Refuses,
    ::testing::Values(Mp4Refusal{"fast lossless", 1600, 1200, LosslessCodec::x264_rgb},
                      Mp4Refusal{"native size", screen_width, screen_height, LosslessCodec::ffv1}),
    testing::CaseName{});

// FFV1's slices are fixed, so its threads only share the work.
TEST(VideoWriter, MatroskaBytesDoNotDependOnTheThreadCount) {
  TempDir dir;
  for (const auto& [width, height] :
       {std::pair{1600, 1200}, std::pair{screen_width, screen_height}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // Starts empty for each size, so the single-threaded file becomes the reference for the runs
    // with 3 and 8 threads.
    std::string first_bytes;
    for (const int threads : {1, 3, 8}) {
      fs::path path = dir.path / "threads-";
      path += std::to_string(threads);
      path += ".mkv";
      record(path, 30, sample_rate_hz / 2, width, height, threads);
      const std::string bytes = contents(path);
      if (first_bytes.empty()) first_bytes = bytes;
      EXPECT_TRUE(bytes == first_bytes) << threads << " threads";
    }
  }
}

// With no thread count asked, a recording's bytes are the same whichever cores the process may
// run on (x264's depend on its thread count, which is therefore fixed).
TEST(VideoWriter, BytesDoNotDependOnTheCoresLeftToTheRun) {
  TempDir dir;
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first_core = 0;
  while (!CPU_ISSET(first_core, &all)) ++first_core;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first_core, &one);
  for (const char* name : {"show.mp4", "show.mkv"}) {
    SCOPED_TRACE(name);
    std::string bytes[2];
    for (int pinned = 0; pinned < 2; ++pinned) {
      const fs::path path = dir.path / (std::to_string(pinned) + name);
      ASSERT_EQ(sched_setaffinity(0, sizeof one, pinned ? &one : &all), 0);
      // Small, so that the one-core run stays short.
      record(path, 30, sample_rate_hz / 2, 640, 480);
      ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
      bytes[pinned] = contents(path);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << "all cores against one";
  }
}

// The direct conversion must write exactly the planes that swscale's palette input and point
// enlargement wrote, so that recordings keep their bytes.
class PaletteToYuvSize : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PaletteToYuvSize, MatchesSwscalePointEnlargement) {
  const auto [width, height] = GetParam();
  // swscale expects 256 palette entries for PAL8 input. The ones past the machine's four colours
  // stay zero, which is black, and that settles what a stray byte should look like.
  std::array<std::uint32_t, 256> sws_palette{};
  for (std::size_t i = 0; i < cga_palette.size(); ++i)
    sws_palette[i] = 0xFF000000u | std::uint32_t{cga_palette[i].r} << 16 |
                     std::uint32_t{cga_palette[i].g} << 8 | cga_palette[i].b;
  SwsPtr scaler(sws_getContext(screen_width, screen_height, AV_PIX_FMT_PAL8, width, height,
                               AV_PIX_FMT_YUV420P, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND,
                               nullptr, nullptr, nullptr));
  ASSERT_TRUE(scaler);
  const int* bt601 = sws_getCoefficients(SWS_CS_SMPTE170M);
  // The reverse of the setting in readBack: full-range RGB goes in and limited-range YUV comes
  // out, with the same BT.601 coefficients.
  sws_setColorspaceDetails(scaler.get(), bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
  const PaletteToYuv direct(width, height);

  for (const int k : {0, 7}) {
    // Frame 7 with a stray byte above 3, which both must show as black.
    std::vector<std::uint8_t> source = syntheticFrame(k);
    // Puts the byte at column 33 of row 100, inside the area of solid blocks.
    if (k == 7) source[screen_width * 100 + 33] = 200;
    std::array<std::vector<std::uint8_t>, 3> want;
    std::array<std::vector<std::uint8_t>, 3> got;
    std::uint8_t* want_planes[4] = {};
    std::uint8_t* got_planes[3] = {};
    // In 4:2:0 both colour planes have half the width and half the height. Strides equal to the
    // plane widths leave no padding, so the buffers can be compared byte for byte.
    const int strides[4] = {width, width / 2, width / 2, 0};
    for (int p = 0; p < 3; ++p) {
      const std::size_t size =
          static_cast<std::size_t>(strides[p]) * (p == 0 ? height : height / 2);
      // The two buffers start with different values, and neither 0 nor 1 occurs in limited-range
      // output. A byte that the direct conversion leaves unwritten therefore shows as a
      // difference.
      want[p].assign(size, 0);
      got[p].assign(size, 1);
      want_planes[p] = want[p].data();
      got_planes[p] = got[p].data();
    }
    // For PAL8, swscale takes the pixel indices from the first pointer and the palette from the
    // second.
    const std::uint8_t* in[4] = {source.data(),
                                 reinterpret_cast<const std::uint8_t*>(sws_palette.data())};
    const int in_stride[4] = {screen_width};
    sws_scale(scaler.get(), in, in_stride, 0, screen_height, want_planes, strides);
    direct.convert(source.data(), got_planes, strides);
    for (int p = 0; p < 3; ++p) {
      const auto [w, g] = std::mismatch(want[p].begin(), want[p].end(), got[p].begin());
      EXPECT_TRUE(w == want[p].end())
          << "frame " << k << ", plane " << p << ", first difference at "
          << (w - want[p].begin()) % strides[p] << "," << (w - want[p].begin()) / strides[p];
    }
  }
}

// Every whole multiple of 320x200 that --record-size allows.
INSTANTIATE_TEST_SUITE_P(WholeMultiples, PaletteToYuvSize,
                         ::testing::Values(std::pair{1600, 1200}, std::pair{3200, 2400},
                                           std::pair{4800, 3600}, std::pair{6400, 4800}));

TEST(StagePipeline, KeepsTheOrderThroughBothStagesAndReportsTheFirstFailure) {
  // Both vectors are declared outside the block so that they outlive the pipeline whose callbacks
  // fill them. They are read only after drain() has returned and the pipeline is gone.
  std::vector<int> prepared;
  std::vector<int> committed;
  {
    StagePipeline<int> pipeline([&](int& job) { prepared.push_back(job); },
                                [&](int& job) { committed.push_back(job); }, 2);
    for (int i = 0; i < 500; ++i) pipeline.push(i);
    pipeline.drain();
  }
  std::vector<int> all(500);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(prepared, all);
  EXPECT_EQ(committed, all);

  // Every job from 3 on would throw a message of its own, so the text "full at 3" proves that the
  // first failure is the one reported.
  StagePipeline<int> failing([](int&) {},
                             [](int& job) {
                               if (job >= 3)
                                 throw std::runtime_error("full at " + std::to_string(job));
                             },
                             2);
  // Both push and drain stand inside the try block, so the test does not depend on which of them
  // brings the failure back to the caller.
  try {
    for (int i = 0; i < 100; ++i) failing.push(i);
    failing.drain();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "full at 3");
  }
}

TEST(StagePipeline, AThreadThatCannotStartIsOneErrorAndTheOtherIsStopped) {
  // A process or cgroup limit (ulimit -u, pids.max) refuses the second thread while the first
  // runs: one error to report, not std::terminate over a joinable thread.
  int started = 0;
  auto start = [&](std::function<void()> work) {
    if (++started == 2) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(work));
  };
  try {
    StagePipeline<int> pipeline([](int&) {}, [](int&) {}, 2, start);
    ADD_FAILURE() << "the second thread's failure went unnoticed";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EAGAIN);
  }
  EXPECT_EQ(started, 2);
}

// The recording's frames, each decoded, against the PNG that --frames wrote for it in the same
// run: the native video is the screen itself.
TEST(VideoWriter, NativeFramesEqualTheFramesFolderOfTheSameRun) {
  TempDir dir;
  const std::string command = std::string("'") + ZKV_BINARY +
                              "' --headless --seconds 4 --frames '" +
                              (dir.path / "frames").string() + "' --record '" +
                              (dir.path / "native.mkv").string() + "' --record-size native";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int compared = 0;
  int mismatched = 0;
  readBack(dir.path / "native.mkv", [&](const Picture& picture) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", picture.index);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const fs::path png_path = dir.path / "frames" / name;
    // Reads the header only. If the PNG is missing, the picture is left out of compared, so the
    // total at the end falls short as well.
    if (!png_image_begin_read_from_file(&image, png_path.c_str())) {
      ADD_FAILURE() << "no " << png_path;
      return;
    }
    // Must be set between the two reads: it selects the layout that libpng converts to, and
    // PNG_IMAGE_SIZE works out the buffer size from it. The result is packed RGB, laid out like
    // picture.rgb.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    ++compared;
    if (rgb != picture.rgb) ++mismatched;
  });
  // Four seconds at about 59.92 frames a second is 239.7, and the frame under way at the end
  // counts as well. The check also catches a video that decodes to nothing, where mismatched alone
  // would stay at zero.
  EXPECT_EQ(compared, 240);
  EXPECT_EQ(mismatched, 0);
}

TEST(RecordFormat, SupportedExtensions) {
  struct Case {
    const char* path;
    bool supported;
  };
  const Case cases[] = {
      {"show.mp4", true},   {"out/Show.MKV", true},  {"show.Mp4", true},    {"show.avi", false},
      {"mp4", false},       {"show.mp4.txt", false}, {"show.mkv/x", false}, {"show", false},
      {"show.webp", true},  {"show.APNG", true},     {"show.png", true},    {"show.gif", true},
      {"show.gifv", false}, {".gif", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recordContainerOf(c.path).has_value(), c.supported) << c.path;
}

}  // namespace
}  // namespace zkv
