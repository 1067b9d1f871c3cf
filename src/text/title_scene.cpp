// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its texts)
// The greeting, the three title words and the credits, typed down the left edge.
#include <array>

#include "machine/strings.h"
#include "show/show.h"

namespace zkv {

namespace {

// Types ten lines, with typeLine waiting through typeDelay after each character and titleScene
// setting line ends and pauses between them. Nothing here places the cursor, so the rows follow
// from where it stands at the start and from the line ends printed.
const std::array<std::string, 10> titleLines{
    " Guess what?",  "     ZU     ", "    KLOMB   ", "    VRANT   ", " A demo by  ",
    " Mossgravelin", " Inspired by", " Holvet...  ", " and his    ", " sockpuppets.",
};

}  // namespace

void Show::typeLine(const std::string& text) {
  // Blanks are typed and delayed like letters, so the first title line costs 12 delays.
  for (int i = 1; i <= length(text); ++i) {
    pollEvents();
    machine.printText(substring(text, i, 1), false);
    pollEvents();
    typeDelay();
  }
  pollEvents();
}

void Show::titleScene() {
  machine.traceScene("title");
  // A line end: an empty string printed with withLineEnd set.
  auto lineEnds = [this](int count) {
    for (int n = 0; n < count; ++n) {
      pollEvents();
      machine.printText("", true);
    }
    pollEvents();
  };
  // The seven pauses add 10 seconds to the typing time.
  auto pause = [this](int seconds) {
    pollEvents();
    machine.sleepSeconds(seconds);
    pollEvents();
  };
  lineEnds(1);
  pollEvents();
  machine.printText(" ", true);
  pollEvents();
  typeLine(titleLines[0]);
  // typeLine leaves the cursor on its row: this line end closes it.
  lineEnds(1);
  pause(2);
  lineEnds(3);
  typeLine(titleLines[1]);
  lineEnds(1);
  pause(1);
  lineEnds(1);
  typeLine(titleLines[2]);
  lineEnds(1);
  pause(1);
  lineEnds(1);
  typeLine(titleLines[3]);
  lineEnds(2);
  pause(2);
  lineEnds(2);
  typeLine(titleLines[4]);
  lineEnds(1);
  typeLine(titleLines[5]);
  lineEnds(1);
  pause(2);
  lineEnds(1);
  typeLine(titleLines[6]);
  lineEnds(1);
  typeLine(titleLines[7]);
  lineEnds(1);
  pause(1);
  typeLine(titleLines[8]);
  lineEnds(1);
  typeLine(titleLines[9]);
  lineEnds(1);
  pause(1);
}

}  // namespace zkv
