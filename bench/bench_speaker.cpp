// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the speaker renders a steady stream of tune-like tones, frame by frame as the machine
// asks for them: samples per wall second, and that as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "machine/speaker.h"

namespace zkv {
namespace {

constexpr std::uint32_t tune_notes_hz[] = {262, 311, 392, 415, 440, 466, 494, 523, 554,
                                           587, 622, 659, 699, 740, 784, 831, 932};

// Arguments: the small-speaker filter (0/1), and the note length in ticks (0: tune-like, 75..299
// ticks with short gaps; 1: a new note at every tick, the most calls the player can make).
void BM_SpeakerStream(benchmark::State& state) {
  const bool filter = state.range(0) != 0;
  const bool every_tick = state.range(1) == 1;
  Speaker speaker(filter);
  std::vector<std::int16_t> out;
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Cycle frame_end = 0;
  Cycle next_tick = 0;
  bool sounding = false;
  std::uint64_t samples = 0;
  for (auto _ : state) {
    frame_end += frame_cycles;
    while (next_tick * music_tick_cycles <= frame_end) {
      const Cycle at = next_tick * music_tick_cycles;
      if (every_tick) {
        speaker.startTone(at, tune_notes_hz[next(std::size(tune_notes_hz))]);
        next_tick += 1;
      } else if (sounding) {
        speaker.startTone(at, 0);
        next_tick += 1 + next(4);
      } else {
        speaker.startTone(at, tune_notes_hz[next(std::size(tune_notes_hz))]);
        next_tick += 75 + next(225);
      }
      sounding = !sounding;
    }
    out.clear();
    speaker.renderUntil(frame_end, out);
    samples += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(samples) / sample_rate_hz,
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SpeakerStream)
    ->ArgNames({"filter", "every_tick"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1});

}  // namespace
}  // namespace zkv
