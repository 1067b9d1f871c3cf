// SPDX-License-Identifier: GPL-2.0-or-later
// --frames' workers: the PNG bytes of each frame whatever the number of workers, the order of
// delivery when it is asked for, and a failure reported once, with nothing more written.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/capture/frame_pool.h"
#include "host/capture/png_encoder.h"
#include "host/cli/command_line.h"

namespace zkv {
namespace {

// Frame k: diagonal bands of all four colours, shifted by k, and a block that moves.
Screen bandedScreen(std::uint64_t k) {
  Screen screen;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x)
      screen.set(x, y, static_cast<std::uint8_t>(((x + y + static_cast<int>(k)) / 7) % 4));
  // The modulus keeps the block's right edge at 314 or less. It also sets frames apart whose bands
  // coincide: the bands repeat every 28 frames, but the block has moved by then.
  screen.fillBox(static_cast<float>(k % 300), 20, static_cast<float>(k % 300 + 15), 60, 3);
  return screen;
}

// The colour numbers back out of PNG bytes, through libpng's reader.
std::vector<std::uint8_t> decodeIndices(const std::vector<std::uint8_t>& png) {
  // Failures here are expectations, not assertions, because an assertion returns without a value
  // and this function has to return one.
  png_image image{};
  // libpng checks the version field before it reads anything, so it must be set first.
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, static_cast<png_uint_32>(screen_width));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(screen_height));
  // Asking for a colour map makes libpng return one palette index per pixel instead of RGB. It is
  // set after the header is read, which fills in the image's own format, and before the size
  // macros below, which depend on it.
  image.format = PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP;
  std::vector<std::uint8_t> indices(PNG_IMAGE_SIZE(image));
  std::vector<std::uint8_t> colour_map(PNG_IMAGE_COLORMAP_SIZE(image));
  // A row stride of 0 means rows are packed with no padding, so the indices can be compared with
  // the screen's pixels one to one.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colour_map.data()));
  return indices;
}

TEST(PngEncoder, DecodesToTheScreenAndRepeatsItsBytes) {
  // Declared outside the loop so that the second and third pictures are encoded with a scratch
  // that has already been used.
  PngScratch scratch;
  for (const std::uint64_t k : {0u, 1u, 250u}) {
    SCOPED_TRACE(k);
    const Screen screen = bandedScreen(k);
    const std::vector<std::uint8_t> png = encodePng(screen, scratch);
    const std::vector<std::uint8_t> indices = decodeIndices(png);
    // The comparison below takes its length from indices alone, so unequal sizes must stop the
    // test first.
    ASSERT_EQ(indices.size(), screen.pixels().size());
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), screen.pixels().begin()));
    // A reused scratch gives what a fresh one gives.
    EXPECT_EQ(png, encodePng(screen));
  }
}

using Delivered = std::map<std::uint64_t, std::vector<std::uint8_t>>;

Delivered runPool(unsigned threads, FramePool::Order order, std::vector<std::uint64_t>* sequence) {
  // The map and the mutex are declared before the pool, so they are destroyed after it and outlast
  // the workers that use them.
  Delivered delivered;
  std::mutex mutex;
  FramePool pool(
      threads,
      [&](std::uint64_t frame, const std::vector<std::uint8_t>& png) {
        // The callback runs on worker threads, possibly several at once, and the map and the
        // sequence are shared between them.
        const std::lock_guard lock(mutex);
        if (sequence != nullptr) sequence->push_back(frame);
        delivered[frame] = png;
      },
      order);
  // Steps of three give 40 frames, 0 to 117. The gaps show that frame numbers need not be
  // consecutive.
  for (std::uint64_t k = 0; k < 120; k += 3) pool.submit(k, bandedScreen(k));
  // Waits for the remaining deliveries, so the map is complete when it is returned.
  pool.finish();
  return delivered;
}

TEST(FramePool, EveryFrameHasTheSameBytesWhateverTheWorkers) {
  const Delivered one = runPool(1, FramePool::Order::as_completed, nullptr);
  ASSERT_EQ(one.size(), 40u);
  // Ties the one-worker result to the plain encoder. The other worker counts then need comparing
  // only with this map.
  for (const auto& [frame, png] : one) EXPECT_EQ(png, encodePng(bandedScreen(frame))) << frame;
  for (const unsigned threads : {2u, 5u, 16u}) {
    EXPECT_TRUE(runPool(threads, FramePool::Order::as_completed, nullptr) == one) << threads;
  }
}

TEST(FramePool, InFrameOrderDeliversInTheOrderSubmitted) {
  std::vector<std::uint64_t> sequence;
  runPool(6, FramePool::Order::in_frame_order, &sequence);
  std::vector<std::uint64_t> want;
  for (std::uint64_t k = 0; k < 120; k += 3) want.push_back(k);
  // Comparing whole sequences catches a lost or repeated frame as well as a swapped pair.
  EXPECT_EQ(sequence, want);
}

TEST(FramePool, AFailureIsReportedAndStopsTheWriting) {
  for (const auto order : {FramePool::Order::as_completed, FramePool::Order::in_frame_order}) {
    std::mutex mutex;
    std::uint64_t written_after_failure = 0;
    bool failed = false;
    FramePool pool(
        4,
        [&](std::uint64_t frame, const std::vector<std::uint8_t>&) {
          const std::lock_guard lock(mutex);
          // Counted before the flag is set, so frame 10 does not count itself.
          if (failed) ++written_after_failure;
          if (frame == 10) {
            failed = true;
            // Thrown on a worker thread; the pool has to carry it over to the thread that submits.
            throw std::runtime_error("cannot write 000010.png: No space left on device");
          }
        },
        order);
    std::uint64_t written_when_reported = 0;
    try {
      // The failure may surface from a later submit or from finish, depending on timing, so both
      // are inside the try.
      for (std::uint64_t k = 0; k < 1000; ++k) pool.submit(k, bandedScreen(k));
      pool.finish();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "cannot write 000010.png: No space left on device");
      const std::lock_guard lock(mutex);
      // Taken at the moment of the report, to be compared below with the final count while the
      // pool still exists.
      written_when_reported = written_after_failure;
    }
    // Frames that workers took before the failure was recorded may still be written (how many
    // depends on the scheduler), but the writing stops: not all of the rest are written, and
    // none once the failure has been reported.
    EXPECT_LT(written_after_failure, 989u);
    EXPECT_EQ(written_after_failure, written_when_reported);
  }
}

TEST(FramePool, LeavingWithoutFinishingReturnsPromptly) {
  std::mutex mutex;
  int delivered = 0;
  {
    // The inner braces end the pool's life without a call to finish, which leaves the clean-up to
    // its destructor.
    FramePool pool(
        2,
        [&](std::uint64_t, const std::vector<std::uint8_t>&) {
          const std::lock_guard lock(mutex);
          ++delivered;
        },
        FramePool::Order::in_frame_order);
    for (std::uint64_t k = 0; k < 50; ++k) pool.submit(k, bandedScreen(k));
  }
  // Only an upper bound can be checked, since how many frames were delivered before the pool went
  // away depends on timing.
  EXPECT_LE(delivered, 50);
}

TEST(FramePool, EqualConsecutiveFramesAreEncodedOnceAndDeliveredEach) {
  // Frames 0-4 one picture, 5-6 another, 7 the first again: three encodings, eight frames.
  const std::vector<std::uint64_t> picture_of = {0, 0, 0, 0, 0, 5, 5, 0};
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    Delivered delivered;
    FramePool pool(
        threads,
        [&](std::uint64_t frame, const std::vector<std::uint8_t>& png) {
          const std::lock_guard lock(mutex);
          delivered[frame] = png;
        },
        FramePool::Order::as_completed);
    for (std::uint64_t k = 0; k < picture_of.size(); ++k)
      pool.submit(k, bandedScreen(picture_of[k]));
    pool.finish();
    // Frame 7 shows the same picture as frame 0 but is encoded again, because a frame is compared
    // only with the one just before it, here frame 6.
    EXPECT_EQ(pool.encoded(), 3u);
    ASSERT_EQ(delivered.size(), picture_of.size());
    for (const auto& [frame, png] : delivered)
      EXPECT_EQ(png, encodePng(bandedScreen(picture_of[frame]))) << frame;
  }
}

TEST(FramePool, AFrameNumberSubmittedAgainIsDeliveredAfterItsFirstTime) {
  // The player went back: frames 10-19 come again with other pictures, and those must win
  // however the workers race.
  for (int round = 0; round < 5; ++round) {
    std::mutex mutex;
    Delivered delivered;
    FramePool pool(
        8,
        [&](std::uint64_t frame, const std::vector<std::uint8_t>& png) {
          const std::lock_guard lock(mutex);
          // A later delivery overwrites an earlier one, so the map keeps whichever picture of a
          // frame came last.
          delivered[frame] = png;
        },
        FramePool::Order::as_completed);
    for (std::uint64_t k = 0; k < 30; ++k) pool.submit(k, bandedScreen(k));
    // Adding 100 gives each repeated frame a different picture, so a stale delivery shows up in
    // the bytes.
    for (std::uint64_t k = 10; k < 20; ++k) pool.submit(k, bandedScreen(k + 100));
    pool.finish();
    for (std::uint64_t k = 10; k < 20; ++k)
      EXPECT_EQ(delivered[k], encodePng(bandedScreen(k + 100)))
          << "round " << round << " frame " << k;
  }
}

TEST(FramePool, WorkersThatCannotStartLeaveFewerOrAClearError) {
  struct Case {
    const char* name;
    unsigned asked;
    unsigned can_start;
    unsigned want_workers;  // 0: the pool is refused
  };
  // In the second row the third start fails and the pool carries on with two workers. In the last
  // row the starter would allow 999, so it is the pool's own limit that decides.
  for (const Case& c :
       {Case{"all start", 3, 99, 3}, Case{"two of six start", 6, 2, 2},
        Case{"none starts", 4, 0, 0}, Case{"too many asked", 1000, 999, max_frame_threads}}) {
    SCOPED_TRACE(c.name);
    unsigned started = 0;
    // Takes the place of thread creation and fails as std::thread does, with a system_error, once
    // can_start threads are running.
    auto start = [&](std::function<void()> work) {
      if (started == c.can_start) throw std::system_error(EAGAIN, std::generic_category());
      ++started;
      return std::thread(std::move(work));
    };
    std::mutex mutex;
    std::size_t delivered = 0;
    auto deliver = [&](std::uint64_t, const std::vector<std::uint8_t>&) {
      const std::lock_guard lock(mutex);
      ++delivered;
    };
    if (c.want_workers == 0) {
      try {
        FramePool pool(c.asked, deliver, FramePool::Order::as_completed, start);
        ADD_FAILURE() << "a pool without workers";
      } catch (const std::runtime_error& e) {
        // system_error is itself a runtime_error, so the handler would catch it unwrapped too; the
        // exact text proves that the pool added its own explanation.
        EXPECT_STREQ(e.what(),
                     "--frames: cannot start a thread to encode the frames: Resource temporarily "
                     "unavailable");
      }
      continue;
    }
    FramePool pool(c.asked, deliver, FramePool::Order::as_completed, start);
    EXPECT_EQ(pool.threads(), c.want_workers);
    for (std::uint64_t k = 0; k < 40; ++k) pool.submit(k, bandedScreen(k));
    pool.finish();
    // Fewer workers than asked for must not cost any frames.
    EXPECT_EQ(delivered, 40u);
  }
}

}  // namespace
}  // namespace zkv
