// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its texts)
// The credits line on text row 2: a window of 40 characters redrawn on every second step.
#include <array>
#include <string_view>

#include "machine/strings.h"
#include "show/show.h"

namespace zkv {

namespace {

// Joins the pieces into one string at start-up, then shows it through a window that moves on by
// one character at a time. buildScrollText must run first: it sets the text, the wrap point and
// the position that scrollStep reads and advances.
const std::string blanks49(49, ' ');

const std::array<std::string, 15> scrollPieces{
    std::string(62, ' '),
    blanks49,
    "This demo was coded in 48 hours under Tallowmark ",
    "and released at Pellam 2015 on an Ivrelon KTZ917 ",
    "running MSDOS3.3                                 ",
    "Greets to: Holvet, Urbo, pLemo, Fenn, Gosmarl, ",
    "Quirnel, eRNsu, tinwarp, Velstrom, plinkywarb, ",
    "Olst, BrindleHoops, Stolvurry, and everyone else ",
    "at Pellam 2015.                                  ",
    "Special shout-out to Kestrin and Mabrix who ",
    "couldn't be with us this year.                   ",
    "     Catch up with us again at Tumbleoak 2016 in ",
    "Tavrel for more great times with the best of the ",
    "Quendarian and international Demoscene!          ",
    blanks49,
};

}  // namespace

void Show::buildScrollText() {
  pollEvents();
  scrollText = scrollPieces[0];
  for (std::size_t piece = 1; piece < scrollPieces.size(); ++piece) {
    pollEvents();
    scrollText = scrollText + scrollPieces[piece];
  }
  pollEvents();
  // Positions count from 1, so a window starting at scrollEnd stops one character short of the
  // text's end.
  scrollEnd = length(scrollText) - 40;
  pollEvents();
  scrollPos = 1;
  scrollToggle = 0;
}

void Show::scrollStep() {
  pollEvents();
  // From 0 the first call turns this to 1 and returns, so the first window appears on the second
  // call.
  scrollToggle = scrollToggle == 0 ? 1 : 0;
  pollEvents();
  if (scrollToggle == 1) return;
  pollEvents();
  const std::string window = substring(scrollText, roundToInt(scrollPos), 40);
  pollEvents();
  machine.setCursor(2, 1);
  pollEvents();
  machine.printText(window, false);
  pollEvents();
  scrollPos = scrollPos + 1;
  // The last window lies in the closing 49 blanks and the first in the opening 62, so the jump
  // back does not show.
  if (scrollPos > scrollEnd) scrollPos = 1;
}

}  // namespace zkv
