// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its figures and their movements)
// Four runners cross the screen, each leaving a coloured smear; a black figure follows at
// four fifths of the runner's speed and cuts outlines into it.
#include "show/show.h"

namespace zkv {

void Show::runnerScene() {
  machine.traceScene("runner");
  pollEvents();
  for (runnerPass = 1; runnerPass <= 4; runnerPass = runnerPass + 1) {
    pollEvents();
    trailColour = machine.floorValue(machine.rnd(RndBy::runner) * 2.0) + 1.0;
    pollEvents();
    for (runnerStep = 0; runnerStep <= 411; runnerStep = runnerStep + 1) {
      pollEvents();
      figX = runnerStep * 4.0 / 5.0 - 10.0;
      figColour = 0;
      drawStickFigure();
      pollEvents();
      figX = runnerStep - 1.0;
      figColour = trailColour;
      drawStickFigure();
      pollEvents();
      figX = runnerStep;
      figColour = 3;
      drawStickFigure();
      pollEvents();
      scrollStep();
      pollEvents();
      waitFrame();
      pollEvents();
    }
    pollEvents();
    figY = machine.floorValue(machine.rnd(RndBy::runner) * 125.0) + 75.0;
    pollEvents();
  }
}

}  // namespace zkv
