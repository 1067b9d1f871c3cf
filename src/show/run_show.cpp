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
  for (;;) runPass(PassPoint::top);
}

void Show::resumeShow(PassPoint at) {
  // The tune's handler is a routine of this show, not a value of the state: attached again as
  // startMusic attached it.
  machine.setMusicLowHandler(1, [this] { onMusicLow(); });
  runPass(at);
  for (;;) runPass(PassPoint::top);
}

// One pass of the five scenes, from its top or from a scene's start: each label stands where
// that scene begins, so a pass entered there runs exactly what is left of it.
void Show::runPass(PassPoint from) {
  switch (from) {
    case PassPoint::top:
      requestedSection = 1;
      pollEvents();
      [[fallthrough]];
    case PassPoint::crowd:
      crowdScene();
      pollEvents();
      requestedSection = 2;
      pollEvents();
      [[fallthrough]];
    case PassPoint::grow:
      growScene();
      pollEvents();
      if (playingSection != 2) waitSectionChange();
      pollEvents();
      [[fallthrough]];
    case PassPoint::title:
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
      [[fallthrough]];
    case PassPoint::runner:
      runnerScene();
      pollEvents();
      [[fallthrough]];
    case PassPoint::interlude:
      scrollInterlude();
      pollEvents();
      machine.clearScreen();
      pollEvents();
      figColour = 3;
      pollEvents();
      [[fallthrough]];
    case PassPoint::swarm:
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
