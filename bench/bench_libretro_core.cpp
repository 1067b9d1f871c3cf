// SPDX-License-Identifier: GPL-2.0-or-later
// The libretro core's saved states, through its C interface as a frontend calls it: the time to
// save a state and to load one a frame back and run that frame (what rewind and run-ahead do
// every frame) at 15 and 60 minutes of show and at 57 s (the end of the first title, the
// furthest a state stands from its scene start), and the bytes of a state. The core runs to
// that depth first (with no frontend work per frame), which takes a few seconds for an hour.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "libretro/libretro_frontend.h"
#include "machine/timing.h"

namespace zkv {
namespace {

std::uint64_t framesIn(std::int64_t seconds) {
  return static_cast<std::uint64_t>(seconds) * timer_hz / frame_cycles;
}

// The size of the state in a frontend's padded buffer: its length is the buffer's first word.
double stateBytes(const std::vector<char>& buffer) {
  std::uint64_t length = 0;
  std::copy_n(buffer.data(), sizeof length, reinterpret_cast<char*>(&length));
  return static_cast<double>(length);
}

void BM_CoreSaveState(benchmark::State& state) {
  test::LibretroFrontend frontend(ZKV_LIBRETRO_CORE);
  frontend.load_game(nullptr);
  frontend.runOn(framesIn(state.range(0)));
  std::vector<char> saved;
  for (auto _ : state) {
    saved = frontend.save();
    benchmark::DoNotOptimize(saved.data());
  }
  state.counters["state_bytes"] = stateBytes(saved);
  state.counters["buffer_bytes"] = static_cast<double>(saved.size());
}
BENCHMARK(BM_CoreSaveState)
    ->Arg(57)
    ->Arg(900)
    ->Arg(3600)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_CoreLoadOneFrameBack(benchmark::State& state) {
  test::LibretroFrontend frontend(ZKV_LIBRETRO_CORE);
  frontend.load_game(nullptr);
  frontend.runOn(framesIn(state.range(0)));
  const std::vector<char> back = frontend.save();
  frontend.runOn(1);
  for (auto _ : state) {
    frontend.load(back);
    frontend.runOn(1);
  }
  state.counters["state_bytes"] = stateBytes(back);
}
BENCHMARK(BM_CoreLoadOneFrameBack)
    ->Arg(57)
    ->Arg(900)
    ->Arg(3600)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zkv
