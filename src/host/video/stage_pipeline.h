// SPDX-License-Identifier: GPL-2.0-or-later
// Two worker threads in a row behind the caller: each job is prepared on the first and
// committed on the second, both strictly in the order the caller gave them, so the result is
// the same as doing it all on one thread while the three overlap. Used by the video writer
// (emulation, picture conversion, encoding). Holds no FFmpeg type.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zkv {

template <typename Job>
class StagePipeline {
 public:
  using Stage = std::function<void(Job&)>;

  // How a stage's thread is started (tests start none, or fail the second).
  using StartThread = std::function<std::thread(std::function<void()> work)>;
  static std::thread startThread(std::function<void()> work) {
    return std::thread(std::move(work));
  }

  // prepare and commit run on their own threads; at most depth jobs wait before each stage.
  // Throws start's std::system_error when a thread cannot be started (a process or cgroup
  // limit), having stopped the one that did start.
  StagePipeline(Stage prepare, Stage commit, std::size_t depth, StartThread start = startThread)
      : prepare_(std::move(prepare)), commit_(std::move(commit)), depth_(depth) {
    try {
      preparer_ = start([this] { run(waiting_, prepare_, &ready_); });
      committer_ = start([this] { run(ready_, commit_, nullptr); });
    } catch (...) {
      stop();
      throw;
    }
  }
  // Abandons the jobs still waiting and joins both threads; a job under way is completed.
  ~StagePipeline() { stop(); }
  StagePipeline(const StagePipeline&) = delete;
  StagePipeline& operator=(const StagePipeline&) = delete;

  // Queues job, waiting while the first stage has depth jobs queued. Rethrows a stage's
  // failure (the first one) here, after which nothing more is done. Called by the producer.
  void push(Job job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || waiting_.size() < depth_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(job));
    ++pushed_;
    changed_.notify_all();
  }
  // Waits until every job given has been committed; rethrows a stage's failure.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || committed_ == pushed_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (preparer_.joinable()) preparer_.join();
    if (committer_.joinable()) committer_.join();
  }

  // One stage's loop: take the next job from `from`, run the stage outside the lock, hand the
  // job on to `to` (nullptr: the last stage, the job is done).
  void run(std::deque<Job>& from, const Stage& stage, std::deque<Job>* to) {
    for (;;) {
      std::optional<Job> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || failure_ || !from.empty(); });
        if (stopping_ || failure_) return;
        job.emplace(std::move(from.front()));
        from.pop_front();
        changed_.notify_all();
      }
      try {
        stage(*job);
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      std::unique_lock lock(mutex_);
      if (to != nullptr) {
        changed_.wait(lock, [&] { return stopping_ || failure_ || to->size() < depth_; });
        if (stopping_ || failure_) return;
        to->push_back(std::move(*job));
      } else {
        ++committed_;
      }
      changed_.notify_all();
    }
  }

  Stage prepare_;
  Stage commit_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  std::deque<Job> ready_;
  std::size_t pushed_ = 0;
  std::size_t committed_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread preparer_;
  std::thread committer_;
};

}  // namespace zkv
