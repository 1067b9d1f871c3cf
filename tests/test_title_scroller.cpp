// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its texts)
// The typed title's layout and the credits scroller's windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/font.h"
#include "machine/strings.h"
#include "show_fixture.h"

namespace zkv {
namespace {

// Checks the title and credits by reading text back from the screen's pixels. For each cell of a
// row, cellText compares the 8 by 8 pixels with the glyphs of codes 32 to 126, set bits as colour
// 3 and clear bits as 0, and takes the first match. A cell matching no glyph gives '?', the same
// as a real question mark. Rows and columns count from 1, so column 1 starts at pixel x 0. The
// tests drive a Show on a Machine and compare text, cursor, timing and scroll position.
std::string cellText(const Screen& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    char found = '?';
    for (int code = 32; code <= 126; ++code) {
      const Glyph& glyph = glyphFor(static_cast<std::uint8_t>(code));
      bool same = true;
      for (int y = 0; y < 8 && same; ++y) {
        for (int x = 0; x < 8 && same; ++x) {
          const int want = ((glyph[y] >> (7 - x)) & 1) ? 3 : 0;
          same = screen.at((column - 1) * 8 + x, (row - 1) * 8 + y) == want;
        }
      }
      if (same) {
        found = static_cast<char>(code);
        break;
      }
    }
    text += found;
  }
  return text;
}

TEST(TitleScene, TypesTheLinesIntoTheirCellsOverThePicture) {
  Machine machine;
  Show show(machine);
  // Colour 2 is neither the 3 nor the 0 that cellText looks for, so a cell left alone can't pass
  // for a typed blank.
  machine.screen().fillBox(0, 0, 319, 199, 2);  // stands for the grow scene's picture
  show.titleScene();
  EXPECT_EQ(machine.textCursor(), (TextCursor{22, 1}));

  const Screen& screen = machine.screen();
  struct Line {
    int row;
    std::string text;
  };
  const std::vector<Line> lines{{3, " Guess what?"},  {7, "     ZU     "},  {9, "    KLOMB   "},
                                {11, "    VRANT   "}, {15, " A demo by  "}, {16, " Mossgravelin"},
                                {18, " Inspired by"}, {19, " Holvet...  "}, {20, " and his    "},
                                {21, " sockpuppets."}};
  // Sized 26 by 41 so the 1-based row and column index it directly; index 0 stays unused.
  std::vector<std::vector<bool>> text_cell(26, std::vector<bool>(41, false));
  for (const Line& line : lines) {
    EXPECT_EQ(cellText(screen, line.row, 1, static_cast<int>(line.text.size())), line.text);
    for (int c = 1; c <= static_cast<int>(line.text.size()); ++c) text_cell[line.row][c] = true;
  }
  EXPECT_EQ(cellText(screen, 2, 1, 1), " ") << "the single blank of the second step";
  text_cell[2][1] = true;
  // Every other pixel is left as it was.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 40; ++column) {
      if (text_cell[row][column]) continue;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          ASSERT_EQ(screen.at((column - 1) * 8 + x, (row - 1) * 8 + y), 2)
              << "cell " << row << "," << column;
        }
      }
    }
  }
}

TEST(TitleScene, TakesTwentyToThirtyOneSecondsWithItsPauses) {
  Machine machine;
  Show show(machine);
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  show.titleScene();
  const auto pauses = recorder.named("pause");
  ASSERT_EQ(pauses.size(), 7u);
  int asked = 0;
  for (const auto& p : pauses) asked += static_cast<int>(p.number("ticks"));
  EXPECT_EQ(asked, 10 * 18);
  // 122 type delays of nine to ten frames each, and the pauses.
  const double seconds = double(machine.cycle()) / timer_hz;
  // The ten typed lines hold 122 characters, eight of 12 and two of 13. The bounds come to about
  // 27.3 and 30.5 seconds, with 9 to 10.1 of them allowed for the pauses.
  EXPECT_GT(seconds, 122 * 9.0 / 59.92 + 9);
  EXPECT_LT(seconds, 122 * 10.0 / 59.92 + 10.1);
}

TEST(CreditsScroller, TextWindowsAndTheWrap) {
  Machine machine;
  Show show(machine);
  show.buildScrollText();
  // A window at position p shows characters p to p + 39, so the last one, at 699, reads up to 738
  // and stays inside the text.
  ASSERT_EQ(show.scrollText.size(), 739u);
  EXPECT_EQ(show.scrollEnd, 699);
  EXPECT_EQ(show.scrollText.find_first_not_of(' '), 111u) << "the first letter at position 112";
  EXPECT_EQ(show.scrollText.find_last_not_of(' '), 679u) << "the last at position 680";
  EXPECT_EQ(show.scrollText.substr(111, 4), "This");
  EXPECT_EQ(show.scrollText[679], '!');

  // The first call only flips the toggle; the row is untouched.
  machine.screen().fillBox(0, 8, 319, 15, 2);
  show.scrollStep();
  EXPECT_EQ(show.scrollPos, 1);
  EXPECT_EQ(machine.screen().at(0, 8), 2);
  // The second draws window 1 (all blank) over the whole row, cursor after column 40.
  show.scrollStep();
  // Spaces need pixels of 0, so this also proves that the draw replaced the fill of colour 2.
  EXPECT_EQ(cellText(machine.screen(), 2, 1, 40), std::string(40, ' '));
  EXPECT_EQ(machine.textCursor(), (TextCursor{2, 41}));
  EXPECT_EQ(show.scrollPos, 2);

  // Count blank windows around the wrap: 681..699, then 1..72.
  int draws = 1;
  int blank_run = 0;
  int longest_blank_run = 0;
  bool wrapped = false;
  // Window 1 is already drawn. The loop draws 2 to 699, then 1 to 80, which takes it past the wrap
  // and the first letter's second entry.
  while (draws < 699 + 80) {
    // Read before the two steps, because the drawing step moves the position on: this is the
    // window about to be drawn.
    const float before = show.scrollPos;
    show.scrollStep();
    show.scrollStep();
    ++draws;
    const bool blank = cellText(machine.screen(), 2, 1, 40) == std::string(40, ' ');
    blank_run = blank ? blank_run + 1 : 0;
    longest_blank_run = std::max(longest_blank_run, blank_run);
    if (before == 699) {
      EXPECT_EQ(show.scrollPos, 1) << "the window at 699 sets the position back to 1";
      wrapped = true;
    }
    // Position 112 is first reached by window 73, as 73 + 39 = 112, and so stands in column 40.
    if (before == 73) {
      EXPECT_EQ(cellText(machine.screen(), 2, 40, 40), "T") << "the first letter comes in";
    }
    if (before == 680) {
      EXPECT_EQ(cellText(machine.screen(), 2, 1, 1), "!") << "the last one goes out";
    }
  }
  EXPECT_TRUE(wrapped);
  // 19 blank windows before the wrap and 72 after it make 91.
  EXPECT_EQ(longest_blank_run, 91);
}

}  // namespace
}  // namespace zkv
