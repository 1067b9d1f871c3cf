// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its figures and their movements)
// Up to six small figures follow one another on looping curves; every 100 steps the curves
// bend into new shapes.
#include "show/show.h"

namespace zkv {

// Animates the swarm in 401 passes, swarmTime running from 0 to 2000 by 5. Each pass first
// computes all new positions, then blanks the figures at their old ones, then draws them and saves
// where they stand for the next pass to blank. A scroll step and a frame wait follow both the
// computing and the drawing.
void Show::swarmScene() {
  machine.traceScene("swarm");
  pollEvents();
  for (swarmTime = 0; swarmTime <= 2000; swarmTime = swarmTime + 5) {
    pollEvents();
    swarmCount = swarmTime / 60.0;
    // The cap holds from time 360 on, keeping array indices within 1 to 6 and figHeight at most
    // 12.
    if (swarmCount > 6) swarmCount = 6;
    pollEvents();
    figHeight = swarmCount * 2.0;
    pollEvents();
    for (swarmIndex = 1; swarmIndex <= swarmCount; swarmIndex = swarmIndex + 1) {
      const auto i = static_cast<std::size_t>(roundToInt(swarmIndex));
      pollEvents();
      // Each figure trails the one before by 1.5 in phase: at time 100 figure 1 has 18.5, figure 2
      // has 17.
      swarmPhase = swarmTime / 5.0 - swarmIndex * 1.5;
      pollEvents();
      // e steps from 0 to 4. While it is 0, before time 500, the inner sines get 0 and the
      // amplitudes stay constant.
      const double e = machine.floorValue(swarmTime / 500.0);
      pollEvents();
      // Products in the written order: amplitude term, phase term, 60, then the centre.
      const double amplitudeX = machine.cosine(
          swarmIndex / 7.0 + machine.sine(e * (swarmTime / 17.0 + swarmIndex / 3.0)));
      const double phaseX = machine.sine(swarmPhase / 3.0);
      swarmNewX[i] = amplitudeX * phaseX * 60.0 + 165.0;
      pollEvents();
      const double amplitudeY =
          machine.sine(swarmIndex / 9.0 + machine.sine(e * (swarmTime / 19.0 + swarmIndex / 5.0)));
      const double phaseY = machine.cosine(swarmPhase / 5.0);
      swarmNewY[i] = amplitudeY * phaseY * 60.0 + 135.0;
      pollEvents();
    }
    pollEvents();
    scrollStep();
    pollEvents();
    waitFrame();
    pollEvents();
    for (swarmIndex = 1; swarmIndex <= swarmCount; swarmIndex = swarmIndex + 1) {
      const auto i = static_cast<std::size_t>(roundToInt(swarmIndex));
      pollEvents();
      figX = swarmOldX[i];
      figY = swarmOldY[i];
      pollEvents();
      // All boxes are blanked before any figure is drawn, since a later box could cut into a fresh
      // neighbour. A figure reaches figHeight above its foot; the box adds one row.
      machine.fillBox(figX - 4.0, static_cast<double>(figY) - figHeight - 1.0, figX + 4.0, figY, 0);
      pollEvents();
    }
    pollEvents();
    for (swarmIndex = 1; swarmIndex <= swarmCount; swarmIndex = swarmIndex + 1) {
      const auto i = static_cast<std::size_t>(roundToInt(swarmIndex));
      pollEvents();
      figX = swarmNewX[i];
      figY = swarmNewY[i];
      pollEvents();
      // figColour is not set in this scene, so the figures use the value already there.
      drawStickFigure();
      pollEvents();
      swarmOldX[i] = figX;
      swarmOldY[i] = figY;
      pollEvents();
    }
    pollEvents();
    scrollStep();
    pollEvents();
    waitFrame();
    pollEvents();
  }
}

}  // namespace zkv
