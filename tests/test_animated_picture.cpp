// SPDX-License-Identifier: GPL-2.0-or-later
// Animated pictures (--record FILE.webp, .apng, .gif): each file is decoded back (libwebp's own
// demuxer for WebP, FFmpeg for APNG and GIF) and every picture and its time compared with the
// frames that went in.
#include <gtest/gtest.h>
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "case_names.h"
#include "host/video/animated_picture_writer.h"
#include "host/video/ffmpeg_handles.h"
#include "host/video/picture_timeline.h"
#include "machine/palette.h"
#include "machine/timing.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

using Pixels = std::vector<std::uint8_t>;
// Tests PictureTimeline against a table of starts and lengths, then takes whole recordings through
// a write, decode and compare path. The frames come from syntheticRuns or from the PNGs the
// program saves beside its recording. decode turns the file into an Animation, palette numbers
// with a start and a length in the format's own units, and expectMatchesFrames walks that and the
// frames side by side. A writer has to be finished before its file is decoded. The comparison
// takes its expected times from PictureTimeline too, so it is the literal numbers of the table
// that pin the rounding.
constexpr std::uint8_t not_a_colour = 255;

// ---- The timeline on its own ----

struct TimelineCase {
  const char* name;
  std::int64_t units_per_second;
  // A picture that would last fewer units than this is dropped and its time goes to the one before
  // it.
  std::int64_t shortest_units;
  std::vector<std::int64_t> change_frames;  // where each distinct picture starts
  // Gives the last picture its end: with 7 frames in milliseconds the run ends at frame 7's start,
  // 117 ms, so a picture from 100 lasts 17.
  std::int64_t total_frames;
  std::vector<TimedPicture> expected;  // id is the index into change_frames
};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

// Frame k starts at k x 16.688 ms: 0, 17, 33, 50, 67, 83, 100 ms; 0, 2, 3, 5, 7, 8, 10 cs.
const TimelineCase timeline_cases[] = {
    {"milliseconds keep every picture, each start rounded",
     1000,
     1,
     {0, 1, 2, 3, 6},
     7,
     {{0, 0, 17}, {1, 17, 16}, {2, 33, 17}, {3, 50, 50}, {4, 100, 17}}},
    {"one picture lasts the whole run", 1000, 1, {0}, 60, {{0, 0, 1001}}},
    {"centiseconds: a picture under 2 cs is left out and the one before stays",
     100,
     2,
     {0, 1, 2, 4},
     6,
     {{0, 0, 3}, {2, 3, 4}, {3, 7, 3}}},
    {"every frame new: every other short picture is left out",
     100,
     2,
     {0, 1, 2, 3, 4, 5},
     6,
     {{0, 0, 3}, {2, 3, 2}, {3, 5, 3}, {5, 8, 2}}},
    {"a short last picture is left out and the one before lasts to the end",
     100,
     2,
     {0, 3, 4},
     5,
     {{0, 0, 5}, {1, 5, 3}}},
    {"a run shorter than 2 cs still lasts 2 cs", 100, 2, {0}, 1, {{0, 0, 2}}},
};

// add may hand back pictures whose length has become known, and finish gives what is still held,
// so the two outputs joined in call order make the whole timeline. A picture's length depends on
// what follows it, which is why none can be checked straight after its own add.
TEST_P(Timeline, SettlesEachPictureOnce) {
  const TimelineCase& c = GetParam();
  PictureTimeline timeline(c.units_per_second, c.shortest_units);
  std::vector<TimedPicture> got;
  for (std::size_t i = 0; i < c.change_frames.size(); ++i)
    for (const TimedPicture& t : timeline.add(i, c.change_frames[i])) got.push_back(t);
  for (const TimedPicture& t : timeline.finish(c.total_frames)) got.push_back(t);
  // Both sides are written out as text, such as "0@0+3 2@3+4", so one failure shows the whole
  // timeline and not just the first entry that differs.
  std::ostringstream expected, actual;
  for (const TimedPicture& t : c.expected)
    expected << t.id << "@" << t.start_units << "+" << t.duration_units << " ";
  for (const TimedPicture& t : got)
    actual << t.id << "@" << t.start_units << "+" << t.duration_units << " ";
  EXPECT_EQ(actual.str(), expected.str());
}

INSTANTIATE_TEST_SUITE_P(Cases, Timeline, ::testing::ValuesIn(timeline_cases), testing::CaseName{});

// ---- Decoding the files back ----

struct DecodedPicture {
  Pixels colours;  // colour numbers, not_a_colour where a pixel is none of the four
  // Start and length are in the units of the format decoded: milliseconds for WebP and APNG,
  // hundredths of a second for GIF.
  std::int64_t start_units;
  std::int64_t duration_units;
};

struct Animation {
  int width = 0;
  int height = 0;
  // Set by decodeWebp itself; for the other two formats decodeFfmpeg leaves it false and decode
  // fills it in from the file's bytes.
  bool loops_forever = false;
  std::vector<DecodedPicture> pictures;
};

// Only an exact match of all three channels counts. A colour that is off by one in a single
// channel is an error here, since the recordings must be lossless.
std::uint8_t colourOf(int r, int g, int b) {
  for (std::size_t i = 0; i < cga_palette.size(); ++i)
    if (cga_palette[i].r == r && cga_palette[i].g == g && cga_palette[i].b == b)
      return static_cast<std::uint8_t>(i);
  // Synthetic frames hold only the numbers 0 to 3, so a 255 decoded from their recording can't
  // match and firstDifference will show it.
  return not_a_colour;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Animation decodeWebp(const fs::path& path) {
  const std::string bytes = contents(path);
  // WebPData only points into bytes and owns nothing, so bytes has to outlive the decoder made
  // from it.
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  struct Deleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
  };
  // The decoder is a C object with its own delete function; holding it this way frees it on the
  // throws below as well.
  std::unique_ptr<WebPAnimDecoder, Deleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) throw std::runtime_error("libwebp cannot read " + path.string());
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder.get(), &info);
  Animation animation;
  animation.width = static_cast<int>(info.canvas_width);
  animation.height = static_cast<int>(info.canvas_height);
  // In WebP a loop count of 0 means repeat without end.
  animation.loops_forever = info.loop_count == 0;
  // Only end times are given, so each start is the end before it. Ends of 17 and 33 ms make
  // pictures of 0+17 and 17+16.
  std::int64_t start_ms = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    // The decoder owns this buffer and reuses it for the next frame, so the pixels are turned into
    // colour numbers before the loop goes round. It holds the full canvas, four bytes a pixel,
    // even when the file stores only the changed part.
    std::uint8_t* rgba = nullptr;
    int end_ms = 0;  // libwebp gives each frame's end time
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &end_ms))
      throw std::runtime_error("libwebp cannot decode a frame");
    DecodedPicture picture{Pixels(info.canvas_width * info.canvas_height), start_ms,
                           end_ms - start_ms};
    for (std::size_t i = 0; i < picture.colours.size(); ++i)
      picture.colours[i] = rgba[4 * i + 3] == 255
                               ? colourOf(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2])
                               : not_a_colour;
    animation.pictures.push_back(std::move(picture));
    start_ms = end_ms;
  }
  return animation;
}

// Brings each pixel layout the decoders may give down to colour numbers, so that the comparison
// doesn't depend on how a file stores its pixels.
Pixels coloursOf(const AVFrame& frame) {
  Pixels out(static_cast<std::size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    // Rows are linesize bytes apart, which may be more than the width needs because of padding.
    // The signed type also keeps a negative linesize right.
    const std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
    for (int x = 0; x < frame.width; ++x) {
      // Alpha starts as opaque for RGB24, which has none of its own.
      int r = 0, g = 0, b = 0, a = 255;
      switch (frame.format) {
        case AV_PIX_FMT_PAL8: {
          // In PAL8 the second plane is a table of 32-bit colours with alpha in the top byte, read
          // as whole native integers, so byte order does not matter.
          const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(frame.data[1])[row[x]];
          a = static_cast<int>(argb >> 24);
          r = argb >> 16 & 0xFF;
          g = argb >> 8 & 0xFF;
          b = argb & 0xFF;
          break;
        }
        case AV_PIX_FMT_BGRA:
          b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3];
          break;
        case AV_PIX_FMT_RGBA:
          r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2], a = row[4 * x + 3];
          break;
        case AV_PIX_FMT_RGB24:
          r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
          break;
        default:
          // A new layout stops the test here with its name, where guessing at the bytes would give
          // a misleading colour mismatch.
          throw std::runtime_error(std::string("unexpected pixel format ") +
                                   av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format)));
      }
      // A pixel that is not fully opaque counts as wrong even when its colour is right: the show
      // has no transparency, and a viewer's background would shine through.
      out[static_cast<std::size_t>(y) * frame.width + x] =
          a == 255 ? colourOf(r, g, b) : not_a_colour;
    }
  }
  return out;
}

// APNG or GIF through FFmpeg's demuxer and decoder; times in units_per_second.
Animation decodeFfmpeg(const fs::path& path, const char* demuxer, std::int64_t units_per_second) {
  AVDictionary* options = nullptr;
  // The GIF demuxer would otherwise turn delays under 2 cs into 10 cs, hiding them.
  av_dict_set(&options, "min_delay", "0", 0);
  AVFormatContext* raw = nullptr;
  const int opened =
      avformat_open_input(&raw, path.c_str(), av_find_input_format(demuxer), &options);
  // The open call leaves the options it did not use in the dictionary, so it is freed whether or
  // not the open worked, before the throw.
  av_dict_free(&options);
  if (opened < 0) throw std::runtime_error("cannot open " + path.string());
  // Ownership passes to the handle only after a successful open; on failure FFmpeg has already
  // freed the context.
  InputFormatPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1)
    throw std::runtime_error("no single picture stream in " + path.string());
  const AVStream& stream = *input->streams[0];
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), stream.codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw std::runtime_error("no decoder");
  // Rescales from the stream's own time base, rounding to the nearest unit, so that the results
  // compare directly with PictureTimeline's.
  auto toUnits = [&](std::int64_t ts) {
    return av_rescale_q(ts, stream.time_base, AVRational{1, static_cast<int>(units_per_second)});
  };
  Animation animation;
  animation.width = stream.codecpar->width;
  animation.height = stream.codecpar->height;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  // The n-th decoded frame takes the n-th packet's time. That holds because these formats give one
  // frame for each packet, in order; a frame too many makes times.at throw.
  std::vector<std::pair<std::int64_t, std::int64_t>> times;  // per packet, in order
  std::size_t decoded = 0;
  // Takes every frame that is ready. The decoder may hold frames back, so a packet can give none
  // now and its frame at a later call.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      animation.pictures.push_back(
          {coloursOf(*frame), times.at(decoded).first, times.at(decoded).second});
      ++decoded;
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // The times are read before av_packet_unref, which resets the packet's fields. The decoder
    // keeps its own reference to the data it was sent.
    times.emplace_back(toUnits(packet->pts), toUnits(packet->duration));
    avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  // A null packet tells the decoder that the input is over; without it and the last drain, frames
  // still held inside would be missing from the end.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return animation;
}

// ---- What the files must hold ----

struct Format {
  const char* extension;
  std::int64_t units_per_second;
  // At 2, a GIF picture lasts at least 20 ms, longer than one frame of 16.688 ms; at 1, a single
  // frame is well above the limit.
  std::int64_t shortest_units;
};
constexpr Format webp{".webp", 1000, 1};
constexpr Format apng{".apng", 1000, 1};
constexpr Format gif{".gif", 100, 2};

Animation decode(const fs::path& path, const Format& format) {
  const std::string bytes = contents(path);
  // Extensions are compared as pointers, not as text, so a Format passed in must be a copy of
  // webp, apng or gif. One built elsewhere with the same letters may not be recognised.
  if (format.extension == webp.extension) return decodeWebp(path);
  Animation animation = decodeFfmpeg(path, format.extension == gif.extension ? "gif" : "apng",
                                     format.units_per_second);
  // FFmpeg's demuxers do not tell the loop count; it is in the file's bytes.
  if (format.extension == gif.extension) {
    // The 11-letter name is followed by a block of length 3: the byte 1, then the loop count as
    // two bytes, where 0 means for ever.
    const std::size_t at = bytes.find("NETSCAPE2.0");
    animation.loops_forever = at != std::string::npos &&
                              bytes.compare(at + 11, 4, std::string("\x03\x01\x00\x00", 4)) == 0;
  } else {
    // The four letters of the chunk type are followed by the 4-byte frame count and then the
    // 4-byte play count, hence 8 past the match. A play count of 0 means for ever.
    const std::size_t at = bytes.find("acTL");
    animation.loops_forever =
        at != std::string::npos && bytes.compare(at + 8, 4, std::string(4, '\0')) == 0;
  }
  return animation;
}

// The screen's picture at width x height, each output pixel the screen pixel its centre is in.
Pixels scaled(const Pixels& screen, int width, int height) {
  // Doubling keeps the pixel centre in whole numbers. With 200 rows made 480, row 1 takes 3 x 200
  // / 960 = 0, row 2 takes 1000 / 960 = 1 and row 479 takes 199. At native size each pixel maps to
  // itself.
  Pixels out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<std::size_t>(y) * width + x] =
          screen[static_cast<std::size_t>((2 * y + 1) * screen_height / (2 * height)) *
                     screen_width +
                 (2 * x + 1) * screen_width / (2 * width)];
  return out;
}

// Turns the flat index back into a column and a row, since a dump of two whole pictures is
// unreadable. Both must hold the same number of pixels.
std::string firstDifference(const Pixels& expected, const Pixels& actual, int width) {
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != actual[i])
      return "first differs at (" + std::to_string(i % width) + "," + std::to_string(i / width) +
             "): colour " + std::to_string(expected[i]) + " expected, " +
             std::to_string(actual[i]) + " found";
  return "";
}

// Every decoded picture is a picture of the show that starts where the show changes to it, at
// its true time rounded to the unit; nothing is left out but (GIF) pictures under the shortest
// delay; the whole lasts as long as the frames did.
void expectMatchesFrames(const Animation& animation, const std::vector<Pixels>& frames,
                         const Format& format, int width, int height) {
  // A wrong size or an empty animation ends the check at once, as the pixel comparison and the
  // walk below would mean nothing.
  ASSERT_EQ(animation.width, width);
  ASSERT_EQ(animation.height, height);
  EXPECT_TRUE(animation.loops_forever);
  ASSERT_FALSE(animation.pictures.empty());
  // Used only to convert frame numbers to units; no picture is added to it.
  const PictureTimeline clock(format.units_per_second, format.shortest_units);
  // Frame numbers at which the show differs from the frame before. Frame 0 counts as a change, and
  // a picture that comes back later counts again.
  std::vector<std::int64_t> changes;
  for (std::size_t f = 0; f < frames.size(); ++f)
    if (f == 0 || frames[f] != frames[f - 1]) changes.push_back(static_cast<std::int64_t>(f));
  std::size_t next_change = 0;
  std::int64_t expected_start = 0;
  for (std::size_t i = 0; i < animation.pictures.size(); ++i) {
    const DecodedPicture& picture = animation.pictures[i];
    SCOPED_TRACE("picture " + std::to_string(i) + " at " + std::to_string(picture.start_units));
    EXPECT_EQ(picture.start_units, expected_start) << "pictures follow on without a gap";
    expected_start = picture.start_units + picture.duration_units;
    EXPECT_GE(picture.duration_units, format.shortest_units);
    // The change it shows; those skipped over must have been too short to keep.
    while (next_change < changes.size() &&
           clock.unitsAt(changes[next_change]) < picture.start_units) {
      // Worked for the GIF of syntheticRuns: changes at frames 0, 1 and 2 start at 0, 2 and 3 cs.
      // The second decoded picture starts at 3, so the change at 2 is passed over, rightly, as it
      // lasts 3 - 2 = 1 cs.
      const std::int64_t start = clock.unitsAt(changes[next_change]);
      const std::int64_t end = next_change + 1 < changes.size()
                                   ? clock.unitsAt(changes[next_change + 1])
                                   : clock.unitsAt(static_cast<std::int64_t>(frames.size()));
      EXPECT_LT(end - start, format.shortest_units)
          << "the change at frame " << changes[next_change] << " is left out";
      ++next_change;
    }
    // Guards the index below: a decoded picture left over after the last change has nothing to be
    // compared with.
    ASSERT_LT(next_change, changes.size());
    const std::int64_t frame = changes[next_change];
    ASSERT_EQ(clock.unitsAt(frame), picture.start_units) << "no change of the show starts here";
    EXPECT_EQ(picture.colours, scaled(frames[frame], width, height))
        << "frame " << frame << ": "
        << firstDifference(scaled(frames[frame], width, height), picture.colours, width);
    // Each change may be used once, so a picture stored twice in a row fails on the next round.
    ++next_change;
  }
  EXPECT_EQ(expected_start, clock.unitsAt(static_cast<std::int64_t>(frames.size())));
  // Here no change is short enough to drop, so the counts must agree. The loop alone would not
  // notice changes missing after the last decoded picture.
  if (format.shortest_units == 1) {
    EXPECT_EQ(animation.pictures.size(), changes.size());
  }
}

// Runs of equal frames, some a single frame long (the GIF cannot keep those), each run a
// different picture: blocks of all four colours sliding over one-pixel stripes.
std::vector<Pixels> syntheticRuns() {
  // 19 runs, 124 frames in all. Short runs next to each other test dropping, the runs of 30 and 60
  // test long delays, and the single frame at the end tests a short last picture.
  const int run_lengths[] = {1, 1, 1, 2, 1, 3, 5, 1, 1, 1, 1, 30, 1, 2, 7, 1, 4, 60, 1};
  std::vector<Pixels> frames;
  int k = 0;
  for (const int length : run_lengths) {
    Pixels pixels(std::size_t{screen_width} * screen_height);
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x)
        pixels[y * screen_width + x] =
            static_cast<std::uint8_t>(y < 120 ? ((x + 7 * k) / 20 + y / 12) % 4 : (x + y + k) % 4);
    // Neighbouring runs always differ, because the stripes move by one colour with each k;
    // otherwise two runs would merge into one change. The blocks move 7 pixels: at x 13, y 0 the
    // colour is 13 / 20 = 0 for k 0 and 20 / 20 = 1 for k 1.
    frames.insert(frames.end(), length, pixels);
    ++k;
  }
  return frames;
}

struct WriterCase {
  const char* name;
  Format format;
  int width;
  int height;
};

class AnimatedPicture : public ::testing::TestWithParam<WriterCase> {};

// 640x480 stretches the rows by 2.4, so they repeat unevenly, while 1600x1200 is a whole 5 by 6
// for each screen pixel.
const WriterCase writer_cases[] = {
    {"webp native", webp, 320, 200},    {"webp 640x480", webp, 640, 480},
    {"apng native", apng, 320, 200},    {"apng 640x480", apng, 640, 480},
    {"gif native", gif, 320, 200},      {"gif 640x480", gif, 640, 480},
    {"gif 1600x1200", gif, 1600, 1200},
};

TEST_P(AnimatedPicture, DecodesToTheFramesAtTheirTimes) {
  const WriterCase& c = GetParam();
  testing::TempDir dir;
  const fs::path path = dir.path() / (std::string("show") + c.format.extension);
  const std::vector<Pixels> frames = syntheticRuns();
  {
    // The inner block ends the writer's life before the file is read back.
    AnimatedPictureWriter writer(VideoTarget{path.string(), path.string(), path.string()}, c.width,
                                 c.height);
    for (const Pixels& frame : frames) writer.addFrame(frame.data());
    writer.finish();
  }
  expectMatchesFrames(decode(path, c.format), frames, c.format, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimatedPicture, ::testing::ValuesIn(writer_cases),
                         testing::CaseName{});

// A run that ends before its first frame still gives the black screen it starts with.
TEST(AnimatedPictureWriter, NoFrameGivesTheBlackScreen) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "empty.gif";
  AnimatedPictureWriter writer(VideoTarget{path.string(), path.string(), path.string()}, 320, 200);
  // The writer is still alive when the file is decoded, so finish alone must leave a complete file
  // behind.
  writer.finish();
  const Animation animation = decode(path, gif);
  ASSERT_EQ(animation.pictures.size(), 1u);
  EXPECT_EQ(animation.pictures[0].colours, Pixels(320 * 200, 0));
  // The shortest length a GIF picture may have, as no frame gives it a longer one.
  EXPECT_EQ(animation.pictures[0].duration_units, 2);
}

// ---- The program, against --frames over the same stretch ----

Pixels readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error("cannot read " + path.string());
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on it. libpng converts to three
  // bytes a pixel whatever the file holds.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  Pixels out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = colourOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return out;
}

struct RunCase {
  const char* name;
  Format format;
};

class RecordedPreview : public ::testing::TestWithParam<RunCase> {};

const RunCase run_cases[] = {{"webp", webp}, {"apng", apng}, {"gif", gif}};

// Four seconds of the runners, the screen's own size: the picture notes its 5:6 pixels where
// the format has a place for it.
TEST_P(RecordedPreview, MatchesTheFramesFolderOfTheSameRun) {
  const RunCase& c = GetParam();
  testing::TempDir dir;
  const fs::path path = dir.path() / (std::string("runners") + c.format.extension);
  // --seconds is the time at which the show stops, not a length, so 50 to 54 records four seconds.
  // One run writes both outputs, so they can be compared frame by frame.
  const std::string command =
      std::string("'") + ZKV_BINARY + "' --headless --start 50 --seconds 54 --frames '" +
      (dir.path() / "frames").string() + "' --record '" + path.string() + "' --record-size native";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The position in this list is taken as the frame number, so the names have to sort in the order
  // of the show.
  std::vector<Pixels> frames;
  for (const std::string& name : testing::sortedNames(dir.path() / "frames"))
    frames.push_back(readPng(dir.path() / "frames" / name));
  // Four seconds at 16.688 ms a frame come to about 240 frames; the bound catches a run that
  // stopped early without failing.
  ASSERT_GT(frames.size(), 200u);
  expectMatchesFrames(decode(path, c.format), frames, c.format, 320, 200);

  const std::string bytes = contents(path);
  if (c.format.extension == apng.extension) {
    // pHYs: 6 pixels per unit across, 5 down, as the --frames PNGs have it.
    const std::size_t at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    // Two 4-byte numbers, high byte first, and a unit byte of 0, which means only the ratio
    // counts. The length 9 is spelt out because the text has zero bytes in it.
    EXPECT_EQ(bytes.substr(at + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));
  } else if (c.format.extension == gif.extension) {
    // (aspect + 15) / 64 = 53 / 64, the nearest to 5 / 6.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(12)), 38);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordedPreview, ::testing::ValuesIn(run_cases),
                         testing::CaseName{});

}  // namespace
}  // namespace zkv
