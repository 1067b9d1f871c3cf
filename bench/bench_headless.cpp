// SPDX-License-Identifier: GPL-2.0-or-later
// Headless speed: emulated seconds per wall second, with no output and with each output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/cli/command_line.h"
#include "host/headless/headless_host.h"

namespace {

namespace fs = std::filesystem;

// One headless run of `seconds` emulated seconds writing what `extra` asks for into a
// scratch folder; reports emulated seconds per wall second.
void headless(benchmark::State& state, double seconds, const std::vector<std::string>& extra) {
  const fs::path dir = fs::temp_directory_path() / ("zkv-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directory(dir);
    std::vector<std::string> args{"--headless", "--seconds", std::to_string(seconds)};
    for (const auto& a : extra) args.push_back(a.starts_with("--") ? a : (dir / a).string());
    const zkv::Options options = zkv::parseCommandLine(args);
    state.ResumeTiming();
    zkv::runHeadless(options.show, options.outputs);
  }
  fs::remove_all(dir);
  state.counters["emulated_s_per_s"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The crowd scene fills the first 11 seconds of a run.
void BM_CrowdNoOutput(benchmark::State& s) {
  headless(s, 11, {});
}
void BM_CrowdFrames(benchmark::State& s) {
  headless(s, 11, {"--frames", "frames"});
}
void BM_CrowdWav(benchmark::State& s) {
  headless(s, 11, {"--wav", "tune.wav"});
}
// A whole pass lasts about 108 seconds.
void BM_PassNoOutput(benchmark::State& s) {
  headless(s, 110, {});
}
void BM_PassFrames(benchmark::State& s) {
  headless(s, 110, {"--frames", "frames"});
}
void BM_PassWavTrace(benchmark::State& s) {
  headless(s, 110, {"--wav", "tune.wav", "--trace", "t.jsonl"});
}
void BM_PassRecordMkv(benchmark::State& s) {
  headless(s, 20, {"--record", "show.mkv"});
}
void BM_PassRecordMp4(benchmark::State& s) {
  headless(s, 20, {"--record", "show.mp4"});
}

BENCHMARK(BM_CrowdNoOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassNoOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassWavTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassRecordMkv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PassRecordMp4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
