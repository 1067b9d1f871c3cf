// SPDX-License-Identifier: GPL-2.0-or-later
// What the show's state costs: saving one at a frame, loading one a frame back in a fresh runner
// (a libretro frontend's rewind), and a seek back of 10 s as a face asks it, at 15 min, 1 h and
// 10 h of show; and the memory the kept states take per hour.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/player/output_sink.h"
#include "host/player/player.h"
#include "host/player/show_runner.h"
#include "host/player/show_state.h"

namespace zkv {
namespace {

// Leaves the show's flow once the face has what it came for.
struct Enough {};

// A face that plays from `start_s` on (the way there a quiet stretch that keeps the states it
// passes), saves a state at its first frame and at the next, and then, if asked, seeks back
// 10 s and times the landing.
class MeasuringFace final : public ShowFace {
 public:
  MeasuringFace(double start_s, bool seek_back, bool keep_states = true)
      : plan_(planFrom(start_s)),
        player_(plan_.stop_cycle),
        runner_(plan_, outputs_, player_, *this, {.sound = true, .keep_states = keep_states}),
        seek_back_(seek_back) {}
  void run() {
    try {
      runner_.run();
    } catch (const Enough&) {
    }
  }
  std::string state_before;  // saved at the first frame handed
  std::string state_at;      // at the one after it
  double seek_ms = 0;        // from the seek asked to its landing frame
  std::size_t kept_bytes = 0;

 private:
  static ShowPlan planFrom(double start_s) {
    ShowPlan plan;
    plan.start_cycle = cycleAtSeconds(start_s);
    return plan;
  }
  void onFrame(std::uint64_t, Cycle cycle, const Screen&) override {
    player_.setPosition(cycle);
    ++handed_;
    if (handed_ == 1) state_before = encodeShowState(runner_.state());
    if (handed_ == 2) {
      state_at = encodeShowState(runner_.state());
      kept_bytes = runner_.keptStates().bytes();
      if (!seek_back_) throw Enough{};
      asked_ = std::chrono::steady_clock::now();
      player_.command(PlayerCommand::back_short);
    }
    if (handed_ == 3) {
      seek_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked_)
                    .count();
      throw Enough{};
    }
  }

  ShowPlan plan_;
  NoOutputs outputs_;
  Player player_;
  ShowRunner runner_;
  bool seek_back_;
  int handed_ = 0;
  std::chrono::steady_clock::time_point asked_;
};

// A fresh runner that loads a state and runs to the frame after it.
class LoadingFace final : public ShowFace {
 public:
  explicit LoadingFace(const std::string& bytes)
      : player_(std::nullopt), runner_({}, outputs_, player_, *this, {.keep_states = true}) {
    runner_.resumeFrom(decodeShowState(bytes));
  }
  void run() {
    try {
      runner_.run();
    } catch (const Enough&) {
    }
  }

 private:
  void onFrame(std::uint64_t, Cycle, const Screen&) override { throw Enough{}; }
  NoOutputs outputs_;
  Player player_;
  ShowRunner runner_;
};

// Each run there stands for minutes of show: made once for the benchmarks that share it.
const MeasuringFace& playedTo(double start_s, bool keep_states = true) {
  static std::map<std::pair<double, bool>, std::unique_ptr<MeasuringFace>> played;
  std::unique_ptr<MeasuringFace>& face = played[{start_s, keep_states}];
  if (!face) {
    face = std::make_unique<MeasuringFace>(start_s, true, keep_states);
    face->run();
  }
  return *face;
}

void BM_SaveState(benchmark::State& state) {
  MeasuringFace face(static_cast<double>(state.range(0)), false);
  face.run();
  const ShowState value = decodeShowState(face.state_at);
  for (auto _ : state) benchmark::DoNotOptimize(encodeShowState(value));
  state.counters["state_bytes"] = static_cast<double>(face.state_at.size());
}

void BM_LoadStateOneFrameBack(benchmark::State& state) {
  const MeasuringFace& face = playedTo(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    LoadingFace loading(face.state_before);
    loading.run();
  }
  state.counters["state_bytes"] = static_cast<double>(face.state_before.size());
}

// Second argument 0: a run that keeps no states, which replays from cycle 0 (as before they were
// kept).
void BM_SeekBackTenSeconds(benchmark::State& state) {
  const MeasuringFace& face = playedTo(static_cast<double>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(face.seek_ms);
  state.counters["seek_ms"] = face.seek_ms;
  state.counters["kept_MB_per_hour"] =
      static_cast<double>(face.kept_bytes) / 1e6 * 3600.0 / static_cast<double>(state.range(0));
}

BENCHMARK(BM_SaveState)->Arg(900)->Arg(3600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStateOneFrameBack)->Arg(900)->Arg(3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekBackTenSeconds)->Args({3600, 0})->Args({3600, 1})->Args({36000, 1})->Iterations(1);

}  // namespace
}  // namespace zkv
