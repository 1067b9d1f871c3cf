// SPDX-License-Identifier: GPL-2.0-or-later
// --frames on worker threads: each frame is copied, encoded as PNG on a worker and its bytes
// handed to a callback there, while the show runs on. A frame the same as the one before is not
// encoded again: its bytes are the earlier frame's. A bounded queue keeps memory flat; the bytes
// of every frame are the same whatever the number of workers.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "machine/screen.h"

namespace zkv {

// The most PNG workers --frames starts, whatever ZKV_FRAME_THREADS or the core count says: more
// only add threads waiting for the one show thread that feeds them.
inline constexpr unsigned max_frame_threads = 64;

class FramePool {
 public:
  // Receives frame `frame`'s PNG bytes on a worker thread; may throw std::runtime_error.
  using Deliver = std::function<void(std::uint64_t frame, const std::vector<std::uint8_t>& png)>;
  // as_completed: workers deliver at once, several at a time (deliver must be thread-safe);
  // in_frame_order: one at a time, in the order the frames were submitted. Either way a frame
  // number submitted again is delivered after its earlier delivery.
  enum class Order { as_completed, in_frame_order };
  // Starts one worker; throws std::system_error when the system has no thread to give.
  using StartThread = std::function<std::thread(std::function<void()> work)>;
  static std::thread startThread(std::function<void()> work);

  // threads workers (at most max_frame_threads), 0 for one per core this process may run on.
  // Workers that cannot be started leave fewer; none at all throws std::runtime_error with one
  // line. Called when a run opens its outputs.
  FramePool(unsigned threads, Deliver deliver, Order order, StartThread start = startThread);
  // Drops the frames not yet started, waits for those under way and joins the workers.
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // Queues a copy of screen as frame `frame`, waiting while the queue is full; a screen equal to
  // the one submitted just before joins its job instead. Rethrows the first failure of an earlier
  // frame, after which no more frames are written. Called by the run for each frame it keeps.
  void submit(std::uint64_t frame, const Screen& screen);
  // Waits until every submitted frame is delivered; rethrows the first failure. Called once
  // as the run completes its outputs.
  void finish();

  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
  // Pictures taken up for encoding so far: one for each run of equal consecutive frames.
  std::uint64_t encoded() const;

 private:
  // Consecutive frames with one picture: encoded once, delivered for each.
  static constexpr std::size_t max_frames_per_job = 64;
  struct Job {
    std::uint64_t sequence = 0;
    std::array<std::uint64_t, max_frames_per_job> frames{};
    std::size_t count = 0;
    Screen screen;
  };
  // Jobs are kept and handed round, never copied: a screen is 64,000 bytes.
  using JobPtr = std::unique_ptr<Job>;
  JobPtr spareJob(std::unique_lock<std::mutex>& lock);
  void queue(std::unique_lock<std::mutex>& lock);
  void waitForAll(std::unique_lock<std::mutex>& lock);
  // Throws the recorded failure once no worker is still writing a frame, so that nothing is
  // written after the caller heard of it (it may be clearing the files away).
  [[noreturn]] void rethrowFailure(std::unique_lock<std::mutex>& lock);
  void work();

  Deliver deliver_;
  Order order_;
  std::size_t capacity_ = 0;
  // The submitter's job still taking frames; only the submitting thread touches it.
  JobPtr gathering_;
  std::optional<std::uint64_t> last_frame_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobPtr> waiting_;
  std::vector<JobPtr> spare_;  // finished jobs, for the next frames
  std::uint64_t submitted_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t next_to_deliver_ = 0;  // in_frame_order: the sequence number whose turn it is
  std::uint64_t encoded_ = 0;
  unsigned delivering_ = 0;  // as_completed: workers writing frames outside the lock
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace zkv
