// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/frame_pool.h"

#include <sched.h>

#include <utility>

#include "host/capture/png_encoder.h"

namespace zkv {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

FramePool::FramePool(unsigned threads, Deliver deliver, Order order)
    : deliver_(std::move(deliver)), order_(order) {
  const unsigned count = threads > 0 ? threads : usableCores();
  // Two frames waiting per worker keep them busy through the show's uneven frames.
  capacity_ = 2 * std::size_t{count};
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

FramePool::~FramePool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void FramePool::submit(std::uint64_t frame, const Screen& screen) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || waiting_.size() < capacity_; });
  if (failure_) std::rethrow_exception(failure_);
  waiting_.push_back({submitted_++, frame, screen});
  changed_.notify_all();
}

void FramePool::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || delivered_ == submitted_; });
  if (failure_) std::rethrow_exception(failure_);
}

void FramePool::work() {
  PngScratch scratch;
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || failure_ || !waiting_.empty(); });
    if (stopping_ || failure_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    lock.unlock();
    try {
      std::vector<std::uint8_t> png = encodePng(job.screen, scratch);
      if (order_ == Order::in_frame_order) {
        lock.lock();
        changed_.wait(lock,
                      [&] { return stopping_ || failure_ || next_to_deliver_ == job.sequence; });
        if (stopping_ || failure_) return;
        // Delivered under the lock: one at a time, and the next in turn waits for this one.
        deliver_(job.frame, std::move(png));
        ++next_to_deliver_;
      } else {
        deliver_(job.frame, std::move(png));
        lock.lock();
      }
      ++delivered_;
      changed_.notify_all();
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
  }
}

}  // namespace zkv
