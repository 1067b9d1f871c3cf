// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/frame_pool.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "host/base/usable_cores.h"
#include "host/capture/png_encoder.h"

namespace zkv {

std::thread FramePool::startThread(std::function<void()> work) {
  return std::thread(std::move(work));
}

FramePool::FramePool(unsigned threads, Deliver deliver, Order order, StartThread start)
    : deliver_(std::move(deliver)), order_(order) {
  const unsigned count = std::min(threads > 0 ? threads : usableCores(), max_frame_threads);
  // Two frames waiting per worker keep them busy through the show's uneven frames.
  capacity_ = 2 * std::size_t{count};
  // Every job there can be: waiting, under way on each worker, and the one gathering frames. Made
  // room for before any thread starts, so that nothing after that can throw.
  spare_.reserve(capacity_ + count + 1);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      workers_.push_back(start([this] { work(); }));
    } catch (const std::system_error& e) {
      // The workers that did start do the work; with none, the run cannot write its frames.
      if (workers_.empty())
        throw std::runtime_error("--frames: cannot start a thread to encode the frames: " +
                                 e.code().message());
      break;
    }
  }
  capacity_ = 2 * workers_.size();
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

std::uint64_t FramePool::encoded() const {
  const std::lock_guard lock(mutex_);
  return encoded_;
}

FramePool::JobPtr FramePool::spareJob(std::unique_lock<std::mutex>& lock) {
  if (!spare_.empty()) {
    JobPtr job = std::move(spare_.back());
    spare_.pop_back();
    return job;
  }
  lock.unlock();
  try {
    JobPtr job = std::make_unique<Job>();
    lock.lock();
    return job;
  } catch (const std::bad_alloc&) {
    lock.lock();
    throw std::runtime_error("--frames: cannot keep a frame for its encoder: out of memory");
  }
}

void FramePool::queue(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return failure_ || waiting_.size() < capacity_; });
  if (failure_) rethrowFailure(lock);
  gathering_->sequence = submitted_++;
  try {
    waiting_.push_back(std::move(gathering_));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("--frames: cannot keep a frame for its encoder: out of memory");
  }
  changed_.notify_all();
}

void FramePool::waitForAll(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return failure_ || delivered_ == submitted_; });
  if (failure_) rethrowFailure(lock);
}

void FramePool::rethrowFailure(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return delivering_ == 0; });
  std::rethrow_exception(failure_);
}

void FramePool::submit(std::uint64_t frame, const Screen& screen) {
  const bool later = !last_frame_ || frame > *last_frame_;
  // Compared on the show's thread: a few microseconds against an encoding's tens.
  if (gathering_ && later && gathering_->count < max_frames_per_job &&
      gathering_->screen == screen) {
    gathering_->frames[gathering_->count++] = frame;
    last_frame_ = frame;
    std::unique_lock lock(mutex_);
    if (failure_) rethrowFailure(lock);
    return;
  }
  std::unique_lock lock(mutex_);
  if (failure_) rethrowFailure(lock);
  if (gathering_) queue(lock);
  // A frame number again (the player went back): its earlier file is written first.
  if (!later) waitForAll(lock);
  gathering_ = spareJob(lock);
  lock.unlock();
  gathering_->frames[0] = frame;
  gathering_->count = 1;
  gathering_->screen = screen;
  last_frame_ = frame;
}

void FramePool::finish() {
  std::unique_lock lock(mutex_);
  if (gathering_) queue(lock);
  waitForAll(lock);
}

void FramePool::work() {
  PngScratch scratch;
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || failure_ || !waiting_.empty(); });
    if (stopping_ || failure_) return;
    JobPtr taken = std::move(waiting_.front());
    waiting_.pop_front();
    ++encoded_;
    changed_.notify_all();
    lock.unlock();
    const Job& job = *taken;
    try {
      const std::vector<std::uint8_t> png = encodePng(job.screen, scratch);
      if (order_ == Order::in_frame_order) {
        lock.lock();
        changed_.wait(lock,
                      [&] { return stopping_ || failure_ || next_to_deliver_ == job.sequence; });
        if (stopping_ || failure_) return;
        // Delivered under the lock: one at a time, and the next in turn waits for this one.
        for (std::size_t i = 0; i < job.count; ++i) deliver_(job.frames[i], png);
        ++next_to_deliver_;
      } else {
        lock.lock();
        if (stopping_ || failure_) return;
        ++delivering_;
        lock.unlock();
        struct Delivering {
          FramePool& pool;
          std::unique_lock<std::mutex>& lock;
          ~Delivering() {
            if (!lock.owns_lock()) lock.lock();
            --pool.delivering_;
            pool.changed_.notify_all();
          }
        } delivering{*this, lock};
        for (std::size_t i = 0; i < job.count; ++i) deliver_(job.frames[i], png);
      }
      ++delivered_;
      spare_.push_back(std::move(taken));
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
