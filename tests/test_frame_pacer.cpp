// SPDX-License-Identifier: GPL-2.0-or-later
// The pacer that keeps emulated time on the wall clock.
#include <gtest/gtest.h>

#include <map>

#include "host/sync/frame_pacer.h"

namespace zkv {
namespace {

TEST(FramePacer, ThePacerRunsEmulatedTimeAtTheSpeedAsked) {
  // Emulated second 1 is due after 2 s at 1/2x, 1 s at 1x, 0.5 s at 2x, 0.25 s at 4x.
  const std::map<int, WallNanos> due_ns = {
      {1, 2'000'000'000}, {2, 1'000'000'000}, {4, 500'000'000}, {8, 250'000'000}};
  for (const auto& [halves, wall_ns] : due_ns) {
    FramePacer pacer;
    pacer.due(0, 0, halves);
    EXPECT_EQ(pacer.due(timer_hz, 0, halves).wall_ns, wall_ns) << halves;
  }
}

}  // namespace
}  // namespace zkv
