// SPDX-License-Identifier: GPL-2.0-or-later
// Forty passes of the show, headless: the tune never runs dry, the section count wraps as it
// should and every pass plays its scenes in order. Labelled long: not in the quick suite.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "show_fixture.h"

namespace zkv {
namespace {

// Keeps only what the checks need, so that memory stays flat over the whole run.
class SoakWatcher : public MachineObserver {
 public:
  std::vector<std::string> scenes;
  int idles_after_start = 0;
  int section_ends = 0;
  int count_errors = 0;
  long long last_count = 0;
  void frameStarted(std::uint64_t, Cycle, const Screen&) override {}
  bool wantsTrace() const override { return true; }
  void traced(const TraceEvent& e) override {
    if (e.event == "scene") {
      scenes.push_back(std::get<std::string>(e.fields.at(0).value));
    } else if (e.event == "idle" && e.cycle > timer_hz) {
      ++idles_after_start;
    } else if (e.event == "section_end") {
      const auto count = std::get<std::int64_t>(e.fields.at(2).value);
      count_errors += count != (last_count + 1) % 8;
      last_count = count;
      ++section_ends;
    }
  }
};

TEST(Soak, FortyPasses) {
  Machine machine;
  Show show(machine);
  SoakWatcher watcher;
  machine.setObserver(&watcher);
  // A pass lasts about 108 seconds; 40 passes and the start of the 41st.
  testing::runShowUntil(machine, show, cycleAtSeconds(40 * 112.0));
  const std::vector<std::string> pass{"crowd", "grow", "title", "runner", "interlude", "swarm"};
  ASSERT_GE(watcher.scenes.size(), 40 * pass.size());
  for (std::size_t i = 0; i < 40 * pass.size(); ++i) {
    ASSERT_EQ(watcher.scenes[i], pass[i % pass.size()]) << "scene " << i;
  }
  EXPECT_EQ(watcher.idles_after_start, 0);
  EXPECT_EQ(watcher.count_errors, 0);
  EXPECT_GT(watcher.section_ends, 40 * 6);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("soak: %zu scenes, %d section ends, peak resident memory %ld KiB\n",
              watcher.scenes.size(), watcher.section_ends, usage.ru_maxrss);
}

}  // namespace
}  // namespace zkv
