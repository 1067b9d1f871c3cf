// SPDX-License-Identifier: GPL-2.0-or-later
// The tune sequencer: the music-low handler queues the next step of the playing section and
// reports section ends, at which the requested section takes over.
#include <cmath>

#include "music/phrases.h"
#include "show/show.h"

namespace zkv {

void Show::startMusic() {
  pollEvents();
  playingSection = 0;
  patternStep = 0;
  requestedSection = 0;
  pollEvents();
  machine.enableMusicEvent();
  pollEvents();
  machine.setMusicLowHandler(1, [this] { onMusicLow(); });
  pollEvents();
  // The direct call is not held: a tick inside it can deliver a nested call at start-up.
  onMusicLow();
  pollEvents();
}

void Show::sectionEnd() {
  const int ended = static_cast<int>(playingSection);
  pollEvents();
  playingSection = requestedSection;
  pollEvents();
  patternStep = 0;
  pollEvents();
  sectionCount = std::fmod(sectionCount + 1.0, 8.0);
  machine.traceSectionEnd(ended, static_cast<int>(playingSection), static_cast<int>(sectionCount));
}

void Show::onMusicLow() {
  using namespace phrases;
  pollEvents();
  if (playingSection == 1) {
    patternStep = patternStep + 1;
    pollEvents();
    if (patternStep == 1) {
      machine.playMusic(phrase1A);
    } else if (patternStep == 2) {
      repeatCount = machine.floorValue(machine.rnd(RndBy::tune) * 6.0) + 2.0;
      pollEvents();
      for (repeatIndex = 1; repeatIndex <= repeatCount; repeatIndex = repeatIndex + 1) {
        pollEvents();
        machine.playMusic(phrase1B);
        pollEvents();
      }
      machine.playMusic(phrase1C);
    } else {
      machine.playMusic(phrase1D);
      pollEvents();
      sectionEnd();
    }
  } else if (playingSection == 2) {
    patternStep = patternStep + 1;
    pollEvents();
    if (patternStep == 1) {
      machine.playMusic(phrase2A);
    } else if (patternStep == 2) {
      machine.playMusic(phrase2B);
    } else {
      machine.playMusic(phrase2C);
      pollEvents();
      sectionEnd();
    }
  } else if (playingSection == 3) {
    patternStep = patternStep + 1;
    pollEvents();
    if (patternStep <= 2) {
      machine.playMusic(phrase3A);
    } else if (patternStep <= 4) {
      machine.playMusic(phrase3B);
    } else if (patternStep <= 6) {
      machine.playMusic(phrase3C);
    } else if (patternStep == 7) {
      machine.playMusic(phrase3D);
    } else if (patternStep == 8) {
      machine.playMusic(phrase3E);
    } else {
      machine.playMusic(phrase3F);
      pollEvents();
      sectionEnd();
    }
  } else {
    // Section 0, the silent filler: one rest, and the section ends at once.
    machine.playMusic(silencePhrase);
    pollEvents();
    sectionEnd();
  }
  pollEvents();
}

void Show::waitSectionChange() {
  pollEvents();
  seenCount = sectionCount;
  // Each pass: a poll point, the key check, a poll point. Passes that can see nothing new are
  // skipped in one move of the clock, landing where spinning would have.
  const Cycle poll_cycles = machine.costs().poll_point;
  const Cycle pass_cycles = 2 * poll_cycles + machine.costs().poll_key;
  const Cycle last_read_offset = poll_cycles + machine.costs().poll_key;
  while (sectionCount == seenCount) {
    machine.skipQuietPasses(pass_cycles, last_read_offset);
    pollEvents();
    if (machine.pollKey() == keyCtrlC) machine.exitToSystem();
    pollEvents();
  }
  pollEvents();
}

}  // namespace zkv
