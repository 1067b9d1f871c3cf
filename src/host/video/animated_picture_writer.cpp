// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/animated_picture_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "host/video/ffmpeg_animation.h"
#include "host/video/picture_timeline.h"
#include "host/video/record_format.h"
#include "host/video/stage_pipeline.h"
#include "host/video/webp_animation.h"
#include "machine/timing.h"

namespace zkv {

namespace {

// Turns the frames of a run into one animated picture file. addFrame skips a frame equal to the
// one before and gives each new picture an id; the timeline decides which ids are kept and their
// times. settle joins those times to the stored pixels and pushes them into a pipeline that
// scales, then encodes. finish closes the timeline, drains the pipeline and only then takes the
// encoder's bytes and writes them to the target.
constexpr std::size_t screen_pixels = std::size_t{screen_width} * screen_height;
// Pictures waiting before each stage: a scene change gives a few in a row.
constexpr std::size_t pipeline_depth = 4;

// For each of target positions, the source position its centre falls in.
std::vector<int> pointSamples(int source, int target) {
  std::vector<int> map(static_cast<std::size_t>(target));
  // The centre of i is (2i + 1) / 2 target positions, kept in whole numbers by doubling both
  // sides. From 320 to 480, i = 0, 1, 2, 3 give 0, 1, 1, 2. The last position stays below source,
  // so the map never points outside the screen.
  for (int i = 0; i < target; ++i)
    map[static_cast<std::size_t>(i)] = static_cast<int>(
        (2 * static_cast<std::int64_t>(i) + 1) * source / (2 * static_cast<std::int64_t>(target)));
  return map;
}

// One settled picture on its way to the encoder: the screen's colour numbers, then at the
// file's size.
struct PictureJob {
  std::vector<std::uint8_t> pixels;
  TimedPicture timing{};
  std::vector<std::uint8_t> scaled;
};

// FFmpeg polls this during blocking I/O and gives up on a nonzero result. opaque is the function
// pointer itself, not a pointer to one; null means the write is never interrupted.
int interruptIfAbandoned(void* opaque) {
  const auto abandoned = reinterpret_cast<bool (*)()>(opaque);
  return abandoned != nullptr && abandoned() ? 1 : 0;
}

}  // namespace

struct AnimatedPictureWriter::Impl {
  VideoTarget target;
  int width;
  int height;
  // For each output column the screen column it shows, and in rows the same for lines. Both are
  // fixed in the constructor before the pipeline starts, so scale reads them without a lock.
  std::vector<int> columns;
  std::vector<int> rows;
  std::unique_ptr<AnimationEncoder> encoder;
  // Empty until the constructor knows the format, whose clock it needs.
  std::optional<PictureTimeline> timeline;
  // Pictures the timeline has not settled, by id, oldest first.
  std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> unsettled;
  // The picture of the last frame given, to tell a repeat from a change.
  std::vector<std::uint8_t> last;
  // Counts distinct pictures, while frames counts every frame given, repeats included.
  std::uint64_t next_id = 0;
  std::int64_t frames = 0;
  // Last, so that its threads stop before anything they use goes.
  std::optional<StagePipeline<PictureJob>> pipeline;

  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("cannot write " + target.shown + ": " + why);
  }
  void scale(PictureJob& job) const {
    job.scaled.resize(static_cast<std::size_t>(width) * height);
    std::uint8_t* out = job.scaled.data();
    for (std::size_t y = 0; y < rows.size(); ++y, out += width) {
      // Rows from the same screen row are copies of the first.
      if (y > 0 && rows[y] == rows[y - 1]) {
        std::memcpy(out, out - width, static_cast<std::size_t>(width));
        continue;
      }
      const std::uint8_t* in =
          job.pixels.data() + static_cast<std::ptrdiff_t>(rows[y]) * screen_width;
      for (std::size_t x = 0; x < columns.size(); ++x) out[x] = in[columns[x]];
    }
  }
  // Hands the settled pictures to the encoder and forgets those left out before them.
  void settle(const std::vector<TimedPicture>& settled) {
    // Relies on ids arriving in rising order, each already queued in unsettled. With 3, 4 and 5
    // waiting and 5 settled, 3 and 4 are dropped and the pixels of 5 are moved into the job.
    for (const TimedPicture& timing : settled) {
      while (!unsettled.empty() && unsettled.front().first < timing.id) unsettled.pop_front();
      PictureJob job;
      job.pixels = std::move(unsettled.front().second);
      unsettled.pop_front();
      job.timing = timing;
      pipeline->push(std::move(job));
    }
  }
  void writeOut(const std::vector<std::uint8_t>& bytes) const {
    const AVIOInterruptCB interrupt{interruptIfAbandoned,
                                    reinterpret_cast<void*>(target.abandoned)};
    AVIOContext* out = nullptr;
    int result = avio_open2(&out, target.url.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
    if (result >= 0) {
      avio_write(out, bytes.data(), static_cast<int>(bytes.size()));
      avio_flush(out);
      // avio_write returns nothing; a failure stays in the context's error field, which must be
      // read before closing frees the context.
      result = out->error;
      const int closed = avio_closep(&out);
      // The first error wins; the result of closing counts only when the writing went well.
      if (result >= 0) result = closed;
    }
    if (result < 0) {
      std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
      av_strerror(result, text.data(), text.size());
      fail(text.data());
    }
  }
};

AnimatedPictureWriter::AnimatedPictureWriter(const VideoTarget& target, int width, int height)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.target = target;
  s.width = width;
  s.height = height;
  // target is already stored, so fail can name the file, and the sample maps are built only for a
  // size within range.
  if (width < screen_width || height < screen_height || width > 7680 || height > 5760)
    s.fail("the picture size " + std::to_string(width) + "x" + std::to_string(height) +
           " is outside 320x200 to 7680x5760");
  s.columns = pointSamples(screen_width, width);
  s.rows = pointSamples(screen_height, height);
  const bool native = width == screen_width && height == screen_height;
  // Starts as WebP's clock; the APNG and GIF cases replace it with their own.
  AnimationClock clock{WebpAnimation::units_per_second, WebpAnimation::shortest_units};
  try {
    switch (recordContainerOf(target.path).value_or(RecordContainer::none)) {
      case RecordContainer::webp:
        s.encoder = std::make_unique<WebpAnimation>(width, height);
        break;
      case RecordContainer::apng:
        s.encoder = std::make_unique<FfmpegAnimation>(AnimationFormat::apng, width, height, native);
        clock = clockOf(AnimationFormat::apng);
        break;
      case RecordContainer::gif:
        s.encoder = std::make_unique<FfmpegAnimation>(AnimationFormat::gif, width, height, native);
        clock = clockOf(AnimationFormat::gif);
        break;
      default:
        s.fail("only .webp, .apng, .png and .gif are animated pictures");
    }
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    // The default case's own fail is caught here too. Its message already has the prefix and
    // passes unchanged, while an encoder's message gets the prefix added.
    if (what.starts_with("cannot write ")) throw;
    s.fail(what);
  }
  s.timeline.emplace(clock.units_per_second, clock.shortest_units);
  // Started last, since its stages use the sample maps and the encoder through this.
  s.pipeline.emplace([this](PictureJob& job) { impl_->scale(job); },
                     [this](PictureJob& job) {
                       try {
                         impl_->encoder->add(job.scaled.data(), job.timing);
                       } catch (const std::runtime_error& e) {
                         impl_->fail(e.what());
                       }
                     },
                     pipeline_depth);
}

AnimatedPictureWriter::~AnimatedPictureWriter() = default;

void AnimatedPictureWriter::addFrame(const std::uint8_t* pixels) {
  Impl& s = *impl_;
  // Counted before the repeat test, so that a repeated frame still adds to the time its picture is
  // shown.
  const std::int64_t frame = s.frames++;
  // On the first frame last is still empty, so the comparison must not run.
  if (frame > 0 && std::equal(pixels, pixels + screen_pixels, s.last.begin())) return;
  s.last.assign(pixels, pixels + screen_pixels);
  const std::uint64_t id = s.next_id++;
  // Queued before the timeline hears of the id, because settle looks for the pixels here.
  s.unsettled.emplace_back(id, s.last);
  s.settle(s.timeline->add(id, frame));
}

void AnimatedPictureWriter::addSamples(const std::int16_t*, std::size_t) {}

void AnimatedPictureWriter::finish() {
  Impl& s = *impl_;
  // A run that ends before its first frame still has the picture it starts with: black.
  if (s.frames == 0) {
    const std::vector<std::uint8_t> black(screen_pixels, 0);
    addFrame(black.data());
  }
  s.settle(s.timeline->finish(s.frames));
  // The encoder must have been given every pushed picture before its finish is called below.
  s.pipeline->drain();
  std::vector<std::uint8_t> bytes;
  try {
    bytes = s.encoder->finish();
  } catch (const std::runtime_error& e) {
    s.fail(e.what());
  }
  // The target is opened only here, so a failure in encoding comes before anything is written to
  // it.
  s.writeOut(bytes);
}

}  // namespace zkv
