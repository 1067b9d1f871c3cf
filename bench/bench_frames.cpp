// SPDX-License-Identifier: GPL-2.0-or-later
// The frames path on its own: the show's frames, recorded once, through the PNG workers and the
// frames folder into a scratch folder; and beside it what the files alone cost, committed in
// each of the ways a frames folder could be (the same bytes for every file), from only creating
// them to the old temporary name and rename for each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/capture/frame_pool.h"
#include "host/capture/png_encoder.h"
#include "host/files/frames_folder.h"
#include "machine/machine.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;

// The show's first frames, each run of equal frames kept once.
struct Recording : zkv::MachineObserver {
  std::vector<zkv::Screen> pictures;
  std::vector<std::uint32_t> picture_of_frame;
  void frameStarted(std::uint64_t, zkv::Cycle, const zkv::Screen& screen) override {
    if (pictures.empty() || !(pictures.back() == screen)) pictures.push_back(screen);
    picture_of_frame.push_back(static_cast<std::uint32_t>(pictures.size() - 1));
  }
};

const Recording& recording() {
  static const Recording recorded = [] {
    Recording r;
    zkv::Machine machine;
    zkv::Show show{machine};
    machine.setObserver(&r);
    // The title and the crowd: a minute of the show.
    machine.setStopCycle(60 * 1193182ull);
    try {
      show.runShow();
    } catch (const zkv::ShowExit&) {
    }
    return r;
  }();
  return recorded;
}

fs::path scratch() {
  return fs::temp_directory_path() / ("zkv-bench-frames-" + std::to_string(::getpid()));
}

// Every recorded frame through FramePool and FramesFolder into a new folder, flushed and
// committed: what --frames adds to a run, per frame.
void BM_FramesPath(benchmark::State& state) {
  const Recording& r = recording();
  const unsigned threads = static_cast<unsigned>(state.range(0));
  const fs::path dir = scratch();
  std::uint64_t encoded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directory(dir);
    zkv::FramesTarget target;
    target.path = target.canonical = (dir / "out").string();
    target.shown = "out";
    state.ResumeTiming();
    zkv::FramesFolder folder(target);
    {
      zkv::FramePool pool(
          threads,
          [&](std::uint64_t frame, const std::vector<std::uint8_t>& png) {
            folder.write(frame, png);
          },
          zkv::FramePool::Order::as_completed);
      for (std::size_t k = 0; k < r.picture_of_frame.size(); ++k)
        pool.submit(k, r.pictures[r.picture_of_frame[k]]);
      pool.finish();
      encoded += pool.encoded();
    }
    folder.finishWriting();
    folder.commit();
  }
  fs::remove_all(dir);
  const double frames = static_cast<double>(r.picture_of_frame.size());
  state.counters["frames"] = frames;
  state.counters["encoded"] =
      static_cast<double>(encoded) / static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(
      frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["us_per_frame"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramesPath)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ways of committing many small files, one thread, each file one frame's PNG bytes.
enum Way {
  only_create,         // open, write, close under the final name: the floor
  staging_syncfs,      // as only_create into a staging folder, one syncfs, one rename (shipped)
  staging_fsync_each,  // the same with an fsync of each file instead of the syncfs
  tmpfile_linkat,      // O_TMPFILE for each, named by linkat at the end, one syncfs
  rename_each,         // a temporary name for each, one syncfs, a rename for each at the end
  rename_each_random_device,  // as rename_each, the name from a std::random_device each time
};

void writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("short write");
}

std::string frameName(std::size_t k) {
  return zkv::frameFileName(k);
}

void BM_FrameFiles(benchmark::State& state, Way way) {
  constexpr std::size_t files = 2000;
  const std::vector<std::uint8_t> png =
      zkv::encodePng(recording().pictures[recording().pictures.size() / 2]);
  // O_TMPFILE keeps every file open until it is named.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const fs::path dir = scratch();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    const int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    state.ResumeTiming();
    const bool staged = way == staging_syncfs || way == staging_fsync_each;
    if (staged) ::mkdirat(parent, ".out-stage", 0777);
    const int target = ::openat(parent, staged ? ".out-stage" : "out", O_RDONLY | O_DIRECTORY);
    std::vector<int> open_files;
    std::uint64_t counter = 0;
    std::mt19937 names(1);
    for (std::size_t k = 0; k < files; ++k) {
      const std::string name = frameName(k);
      int fd = -1;
      switch (way) {
        case only_create:
        case staging_syncfs:
        case staging_fsync_each:
          fd = ::openat(target, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
          writeAll(fd, png);
          if (way == staging_fsync_each) ::fsync(fd);
          ::close(fd);
          break;
        case tmpfile_linkat:
          fd = ::openat(target, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
          writeAll(fd, png);
          open_files.push_back(fd);
          break;
        case rename_each:
        case rename_each_random_device: {
          std::string temp = "." + name + "-";
          if (way == rename_each_random_device) {
            std::random_device device;
            temp += std::to_string(device());
          } else {
            temp += std::to_string(++counter);
          }
          fd = ::openat(target, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          writeAll(fd, png);
          ::close(fd);
          break;
        }
      }
    }
    if (way != only_create && way != staging_fsync_each) ::syncfs(target);
    if (way == tmpfile_linkat) {
      for (std::size_t k = 0; k < open_files.size(); ++k) {
        const std::string link = "/proc/self/fd/" + std::to_string(open_files[k]);
        ::linkat(AT_FDCWD, link.c_str(), target, frameName(k).c_str(), AT_SYMLINK_FOLLOW);
        ::close(open_files[k]);
      }
    }
    if (way == rename_each || way == rename_each_random_device) {
      state.PauseTiming();
      std::vector<std::string> temps;
      for (const auto& e : fs::directory_iterator(dir / "out"))
        temps.push_back(e.path().filename());
      state.ResumeTiming();
      for (const std::string& temp : temps) {
        const std::string final_name = temp.substr(1, temp.find('-') - 1);
        ::renameat(target, temp.c_str(), target, final_name.c_str());
      }
    }
    if (staged) ::renameat(parent, ".out-stage", parent, "out");
    ::close(target);
    ::close(parent);
  }
  fs::remove_all(dir);
  state.counters["us_per_file"] =
      benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_FrameFiles, only_create, only_create)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameFiles, staging_syncfs, staging_syncfs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameFiles, staging_fsync_each, staging_fsync_each)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameFiles, tmpfile_linkat, tmpfile_linkat)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameFiles, rename_each, rename_each)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FrameFiles, rename_each_random_device, rename_each_random_device)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
