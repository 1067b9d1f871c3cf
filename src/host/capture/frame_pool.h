// SPDX-License-Identifier: GPL-2.0-or-later
// --frames on worker threads: each frame is copied, encoded as PNG on a worker and its bytes
// handed to a callback there, while the show runs on. A bounded queue keeps memory flat; the
// bytes of every frame are the same whatever the number of workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/screen.h"

namespace zkv {

class FramePool {
 public:
  // Receives frame `frame`'s PNG bytes on a worker thread; may throw std::runtime_error.
  using Deliver = std::function<void(std::uint64_t frame, std::vector<std::uint8_t>&& png)>;
  // as_completed: workers deliver at once, several at a time (deliver must be thread-safe);
  // in_frame_order: one at a time, in the order the frames were submitted.
  enum class Order { as_completed, in_frame_order };

  // threads workers, 0 for one per core this process may run on. Called when a run opens its
  // outputs.
  FramePool(unsigned threads, Deliver deliver, Order order);
  // Drops the frames not yet started, waits for those under way and joins the workers.
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // Queues a copy of screen as frame `frame`, waiting while the queue is full. Rethrows the
  // first failure of an earlier frame, after which no more frames are written. Called by the
  // run for each frame it keeps.
  void submit(std::uint64_t frame, const Screen& screen);
  // Waits until every submitted frame is delivered; rethrows the first failure. Called once
  // as the run completes its outputs.
  void finish();

  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

 private:
  struct Job {
    std::uint64_t sequence;
    std::uint64_t frame;
    Screen screen;
  };
  void work();

  Deliver deliver_;
  Order order_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  std::uint64_t submitted_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t next_to_deliver_ = 0;  // in_frame_order: the sequence number whose turn it is
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

// The cores this process may run on (its CPU affinity, so taskset counts), at least 1.
unsigned usableCores();

}  // namespace zkv
