// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its figures and their movements)
// Three waves of 91 figures popping up at random places, a pause after each.
#include "show/show.h"

namespace zkv {

void Show::crowdScene() {
  machine.traceScene("crowd");
  pollEvents();
  for (crowdWave = 0; crowdWave <= 2; crowdWave = crowdWave + 1) {
    pollEvents();
    if (crowdWave != 0) machine.clearScreen();
    pollEvents();
    figHeight = 30;
    pollEvents();
    for (crowdIndex = 10; crowdIndex <= 100; crowdIndex = crowdIndex + 1) {
      pollEvents();
      figX = machine.floorValue(machine.rnd(RndBy::crowd) * 300.0) + 10.0;
      pollEvents();
      figY = machine.floorValue(machine.rnd(RndBy::crowd) * 170.0) + 30.0;
      pollEvents();
      figColour = 3;
      pollEvents();
      drawStickFigure();
      pollEvents();
      waitFrame();
      pollEvents();
      // The busy delay: 101 empty steps, each only a poll point.
      for (crowdDelay = 0; crowdDelay <= 100; crowdDelay = crowdDelay + 1) pollEvents();
      pollEvents();
      waitFrame();
      pollEvents();
    }
    pollEvents();
    machine.sleepSeconds(1);
    pollEvents();
  }
}

}  // namespace zkv
