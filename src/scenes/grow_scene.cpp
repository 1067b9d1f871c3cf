// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its figures and their movements)
// One white figure grows out of the middle while black bands wipe the crowd away.
#include "show/show.h"

namespace zkv {

void Show::growScene() {
  machine.traceScene("grow");
  pollEvents();
  growPrevFootY = 102;
  figHeight = 2;
  pollEvents();
  for (growHeight = 2; growHeight <= 200; growHeight = growHeight + 4) {
    // The pass works from the height of the figure now on the screen.
    pollEvents();
    if (figHeight < 170) machine.fillBox(figHeight - 7.0, 0, figHeight - 3.0, 200, 0);
    pollEvents();
    if (figHeight < 170) machine.fillBox(323.0 - figHeight, 0, 323.0 - figHeight - 4.0, 200, 0);
    pollEvents();
    growFootY = machine.floorValue(figHeight / 2.0) + 100.0;
    pollEvents();
    figColour = 0;
    figX = 160;
    figY = growPrevFootY;
    drawStickFigure();
    figY = growPrevFootY - 1.0;
    drawStickFigure();
    figY = growPrevFootY + 1.0;
    drawStickFigure();
    pollEvents();
    figColour = 3;
    figY = growFootY;
    figHeight = growHeight;
    drawStickFigure();
    figY = growFootY + 1.0;
    drawStickFigure();
    pollEvents();
    growPrevFootY = growFootY;
    pollEvents();
    if (figHeight > 100) waitFrame();
    pollEvents();
  }
}

}  // namespace zkv
