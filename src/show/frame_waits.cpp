// SPDX-License-Identifier: GPL-2.0-or-later
// The frame waits: all motion is paced by the display's retrace, and each frame wait reads one
// key and ends the show on Ctrl+C.
#include "show/show.h"

namespace zkv {

void Show::waitFrame() {
  pollEvents();
  machine.waitRetrace();
  pollEvents();
  if (machine.pollKey() == keyCtrlC) machine.exitToSystem();
  pollEvents();
}

// Always reaches a retrace that began after the call.
void Show::waitFullFrame() {
  pollEvents();
  waitFrame();
  pollEvents();
  machine.waitRetraceEnd();
  pollEvents();
  waitFrame();
  pollEvents();
}

// Nine to ten frame periods after every typed character.
void Show::typeDelay() {
  pollEvents();
  for (typeDelayStep = 1; typeDelayStep <= 9; typeDelayStep = typeDelayStep + 1) {
    pollEvents();
    waitFrame();
    pollEvents();
    machine.waitRetraceEnd();
    pollEvents();
  }
  waitFrame();
  pollEvents();
}

}  // namespace zkv
