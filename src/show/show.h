// SPDX-License-Identifier: GPL-2.0-or-later
// The show: its shared variables and its routines. Every routine is a member without
// arguments, as the show was written, and every variable a single-precision float; the
// machine services are the only calls with arguments.
#pragma once

#include <array>
#include <string>

#include "machine/machine.h"
#include "machine/strings.h"

namespace zkv {

// Where the pass can be entered: its top, and the start of each scene. A kept state stands at
// a scene's start, where the show's flow is only the rest of the pass.
enum class PassPoint { top, crowd, grow, title, runner, interlude, swarm };

class Show {
 public:
  explicit Show(Machine& machine) : machine(machine) {}

  // The program's entry: start-up, then the endless pass. Leaves only through the exit.
  void runShow();
  // The show from a kept state at `at` (the machine and the variables hold that moment): the
  // rest of that pass, then the endless pass. Leaves only through the exit.
  void resumeShow(PassPoint at);

  // --- Start-up and the pass -------------------------------------------------------------
  void runPass(PassPoint from);
  void scrollInterlude();

  // --- Frame pacing ----------------------------------------------------------------------
  void waitFrame();
  void waitFullFrame();
  void typeDelay();

  // --- Figure scenes ---------------------------------------------------------------------
  void drawStickFigure();
  void crowdScene();
  void growScene();
  void runnerScene();
  void swarmScene();

  // --- Text ------------------------------------------------------------------------------
  void titleScene();
  void typeLine(const std::string& text);
  void buildScrollText();
  void scrollStep();

  // --- Tune ------------------------------------------------------------------------------
  void startMusic();
  void onMusicLow();
  void waitSectionChange();

  Machine& machine;

  // Figure parameters, read by drawStickFigure.
  float figX = 0, figY = 0, figHeight = 0, figColour = 0;
  float headRadius = 0, hipY = 0, shoulderY = 0, headY = 0;

  // Show sequence and frame pacing.
  float interludeStep = 0;
  float typeDelayStep = 0;

  // Crowd.
  float crowdWave = 0, crowdIndex = 0, crowdDelay = 0;

  // Grow.
  float growHeight = 0, growFootY = 0, growPrevFootY = 0;

  // Runners.
  float runnerPass = 0, trailColour = 0, runnerStep = 0;

  // Swarm: the four arrays keep their contents from one run of the scene to the next.
  float swarmTime = 0, swarmCount = 0, swarmIndex = 0, swarmPhase = 0;
  std::array<float, 21> swarmNewX{}, swarmNewY{}, swarmOldX{}, swarmOldY{};

  // Credits scroller.
  std::string scrollText;
  float scrollPos = 0, scrollEnd = 0, scrollToggle = 0;

  // Tune state.
  float requestedSection = 0, playingSection = 0, patternStep = 0, sectionCount = 0;
  float repeatCount = 0, seenCount = 0, repeatIndex = 0;

  // Every variable above, in one list (state_archive.h).
  template <class Archive>
  void state(Archive& a) {
    a(figX, figY, figHeight, figColour, headRadius, hipY, shoulderY, headY, interludeStep,
      typeDelayStep, crowdWave, crowdIndex, crowdDelay, growHeight, growFootY, growPrevFootY,
      runnerPass, trailColour, runnerStep, swarmTime, swarmCount, swarmIndex, swarmPhase, swarmNewX,
      swarmNewY, swarmOldX, swarmOldY, scrollText, scrollPos, scrollEnd, scrollToggle,
      requestedSection, playingSection, patternStep, sectionCount, repeatCount, seenCount,
      repeatIndex);
  }

 private:
  // The poll point between two steps of the show.
  void pollEvents() { machine.pollEvents(); }
  void sectionEnd();
};

// The one-character string of Ctrl+C, code 3.
inline const std::string keyCtrlC = characterFromCode(3);

}  // namespace zkv
