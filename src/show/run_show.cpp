// SPDX-License-Identifier: GPL-2.0-or-later
// The show's main line: start-up once, then the five scenes over and over, steering the tune
// between them.
#include <string>

#include "show/show.h"

namespace zkv {

void Show::runShow() {
  machine.setGraphicsMode();
  pollEvents();
  startMusic();
  pollEvents();
  buildScrollText();
  pollEvents();
  for (;;) {
    requestedSection = 1;
    pollEvents();
    crowdScene();
    pollEvents();
    requestedSection = 2;
    pollEvents();
    growScene();
    pollEvents();
    if (playingSection != 2) waitSectionChange();
    pollEvents();
    titleScene();
    pollEvents();
    requestedSection = 3;
    pollEvents();
    waitSectionChange();
    pollEvents();
    machine.clearScreen();
    pollEvents();
    machine.sleepSeconds(1);
    pollEvents();
    figHeight = 30;
    figY = 200;
    pollEvents();
    runnerScene();
    pollEvents();
    scrollInterlude();
    pollEvents();
    machine.clearScreen();
    pollEvents();
    figColour = 3;
    pollEvents();
    swarmScene();
    pollEvents();
    machine.setCursor(2, 1);
    machine.printText(std::string(40, ' '), true);
    pollEvents();
    machine.sleepSeconds(1);
    pollEvents();
  }
}

// The runners' last picture holds for about half a second while the credits move on.
void Show::scrollInterlude() {
  machine.traceScene("interlude");
  for (interludeStep = 1; interludeStep <= 15; interludeStep = interludeStep + 1) {
    pollEvents();
    scrollStep();
    pollEvents();
    waitFullFrame();
    pollEvents();
    waitFullFrame();
    pollEvents();
  }
}

}  // namespace zkv
