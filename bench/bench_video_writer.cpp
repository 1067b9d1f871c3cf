// SPDX-License-Identifier: GPL-2.0-or-later
// Recording speed at 1600x1200 and at the screen's own size: frames per second and the multiple
// of the show's real time (59.92 frames per second), on two encoder threads and on all cores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/video/video_writer.h"
#include "machine/timing.h"

namespace zkv {
namespace {

constexpr int frames_per_recording = 600;  // ten seconds of the show

// Show-like pictures: a few figures and bars of the four colours moving over black.
std::vector<std::vector<std::uint8_t>> showLikeFrames(int count) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (int k = 0; k < count; ++k) {
    std::vector<std::uint8_t> pixels(screen_width * screen_height, 0);
    for (int figure = 0; figure < 12; ++figure) {
      const int left = (figure * 53 + k * (1 + figure % 3)) % (screen_width - 24);
      const int top = (figure * 37 + k / 2) % (screen_height - 30);
      for (int y = top; y < top + 30; ++y)
        for (int x = left; x < left + 24; ++x)
          if ((x - left) % 6 < 3 || (y - top) % 10 < 2)
            pixels[y * screen_width + x] = static_cast<std::uint8_t>(1 + figure % 3);
    }
    for (int x = 0; x < screen_width; ++x) pixels[(190 + (x + k) % 8) * screen_width + x] = 3;
    frames.push_back(std::move(pixels));
  }
  return frames;
}

// A square-wave tune: the tone changes every eighth of a second.
std::vector<std::int16_t> tune(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t half_period = 30 + (n / 6000) % 7 * 9;
    samples[n] = (n / half_period) % 2 ? 8000 : -8000;
  }
  return samples;
}

// extension: the container; range(0): encoder threads, 0 = all cores; range(1): 1 for the
// screen's own 320x200 pixels rather than 1600x1200; range(2): how many frames each picture
// stays (the show's first minute: 3,596 frames, 983 pictures, so about 4; 1: every frame new).
void BM_Record(benchmark::State& state, const char* extension) {
  const bool native = state.range(1) != 0;
  const int hold = std::max<int>(1, static_cast<int>(state.range(2)));
  const int width = native ? screen_width : 1600;
  const int height = native ? screen_height : 1200;
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::thread::hardware_concurrency());
  const auto frames = showLikeFrames(frames_per_recording);
  const std::size_t samples_per_frame = frame_cycles * sample_rate_hz / timer_hz;
  const auto sound = tune(samples_per_frame * frames_per_recording);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("zkv-bench-" + std::to_string(::getpid()) + extension);
  double recording_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VideoWriter writer(path.string(), width, height, threads);
    for (int k = 0; k < frames_per_recording; ++k) {
      writer.addFrame(frames[k / hold].data());
      writer.addSamples(sound.data() + k * samples_per_frame, samples_per_frame);
    }
    writer.finish();
    recording_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + ", " +
                 std::to_string(threads) + " threads, " +
                 std::to_string(std::filesystem::file_size(path) / 1024) + " KiB per 10 s");
  std::filesystem::remove(path);
  const double fps = static_cast<double>(state.iterations()) * frames_per_recording / recording_s;
  state.counters["fps"] = fps;
  state.counters["x_real_time"] = fps * frame_cycles / static_cast<double>(timer_hz);
}
BENCHMARK_CAPTURE(BM_Record, mp4, ".mp4")
    ->ArgNames({"threads", "native", "hold"})
    ->Args({1, 0, 4})
    ->Args({2, 0, 1})
    ->Args({2, 0, 4})
    ->Args({4, 0, 4})
    ->Args({0, 0, 4})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Record, mkv, ".mkv")
    ->ArgNames({"threads", "native", "hold"})
    ->Args({2, 0, 4})
    ->Args({0, 0, 4})
    ->Args({2, 1, 1})
    ->Args({1, 1, 4})
    ->Args({2, 1, 4})
    ->Args({4, 1, 4})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace zkv
