// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows build's terminal picture (its own half blocks, no chafa), built here on its own:
// what it writes, read back by a small reader of the sequences it uses, is the frame, pixel for
// pixel, where each cell holds one screen pixel across and two down; drawn from the frame before,
// only what changed, it still ends at the new frame; without colours, its shapes are the lit
// pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../show_fixture.h"
#include "host/terminal/terminal_picture.h"
#include "machine/palette.h"

namespace zkv {
namespace {

// A terminal of 320x100 cells as far as the picture's sequences go: the cursor's moves (CUP,
// CUF), the clear, 24-bit colours, and the half block and the space. Each cell's halves are the
// screen's pixels (x, 2 row) and (x, 2 row + 1), as palette indices; -1 for a colour not in the
// palette. Without colours, a lit half is 3 and a dark one 0.
class CellReader {
 public:
  CellReader() : pixels_(screen_width * screen_height, 0) {}

  void read(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
        const std::size_t end = bytes.find_first_of("HCJm", at + 2);
        ASSERT_NE(end, std::string_view::npos) << "an unfinished sequence";
        sequence(bytes[end], parameters(bytes.substr(at + 2, end - at - 2)));
        at = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[at]);
      const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      cell(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    }
  }

  Screen screen() const {
    Screen out;
    for (int y = 0; y < screen_height; ++y) {
      for (int x = 0; x < screen_width; ++x) {
        out.set(x, y, static_cast<std::uint8_t>(pixels_[y * screen_width + x] & 3));
      }
    }
    return out;
  }
  bool allInPalette() const {
    for (const int pixel : pixels_) {
      if (pixel < 0) return false;
    }
    return true;
  }

 private:
  static std::vector<int> parameters(std::string_view text) {
    std::vector<int> out{0};
    for (const char c : text) {
      if (c == ';') {
        out.push_back(0);
      } else if (c >= '0' && c <= '9') {
        out.back() = out.back() * 10 + (c - '0');
      }
    }
    return out;
  }
  static int paletteIndex(int r, int g, int b) {
    for (int c = 0; c < 4; ++c) {
      if (cga_palette[c].r == r && cga_palette[c].g == g && cga_palette[c].b == b) return c;
    }
    return -1;
  }
  void sequence(char final, const std::vector<int>& p) {
    switch (final) {
      case 'H':
        row_ = std::max(p[0], 1) - 1;
        col_ = p.size() > 1 ? std::max(p[1], 1) - 1 : 0;
        break;
      case 'C':
        col_ += std::max(p[0], 1);
        break;
      case 'J':
        std::fill(pixels_.begin(), pixels_.end(), 0);
        break;
      case 'm':
        for (std::size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) fg_ = bg_ = 0;
          if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (p[k] == 38 ? fg_ : bg_) = paletteIndex(p[k + 2], p[k + 3], p[k + 4]);
            k += 4;
          }
        }
        break;
    }
  }
  void cell(std::string_view character) {
    int top = bg_;
    int bottom = bg_;
    if (character == "\u2580") {
      top = fg_;
    } else if (character == "\u2584") {
      bottom = fg_;
    } else if (character == "\u2588") {
      top = bottom = fg_;
    } else {
      EXPECT_EQ(character, " ") << "at cell " << col_ << "," << row_;
    }
    if (!coloured) {
      top = character == "\u2580" || character == "\u2588" ? 3 : 0;
      bottom = character == "\u2584" || character == "\u2588" ? 3 : 0;
    }
    if (col_ < screen_width && row_ * 2 + 1 < screen_height) {
      pixels_[row_ * 2 * screen_width + col_] = top;
      pixels_[(row_ * 2 + 1) * screen_width + col_] = bottom;
    }
    ++col_;
  }

 public:
  bool coloured = true;

 private:
  std::vector<int> pixels_;
  int row_ = 0;
  int col_ = 0;
  int fg_ = 0;
  int bg_ = 0;
};

// Each cell one screen pixel across and two down: 320 x 100 cells.
constexpr PicturePlace pixel_cells{0, 0, screen_width, screen_height / 2, 10, 20};

TerminalPicture consolePicture(TerminalColours colours) {
  char* env[] = {nullptr};
  return TerminalPicture(
      TerminalKind{TerminalPictureMode::symbols, colours, TerminalSymbols::basic_blocks}, env);
}

TEST(ConsolePicture, ReadsBackAsTheFrameAndFollowsItsChanges) {
  // The crowd's first wave in white; the runners' cyan and magenta.
  const Screen crowd = testing::showFrame(210);
  const Screen runners = testing::showFrame(3600);
  TerminalPicture picture = consolePicture(TerminalColours::direct);
  picture.place(pixel_cells);
  CellReader reader;
  reader.read(picture.draw(crowd));
  EXPECT_TRUE(reader.allInPalette());
  EXPECT_EQ(testing::screenDifference(reader.screen(), crowd), "");
  // Drawn over the picture before: only the cells that changed, and the frame at the end.
  const std::string changes = picture.draw(runners);
  reader.read(changes);
  EXPECT_TRUE(reader.allInPalette());
  EXPECT_EQ(testing::screenDifference(reader.screen(), runners), "");
  EXPECT_TRUE(picture.draw(runners).empty()) << "nothing changed, nothing sent";
}

TEST(ConsolePicture, WithoutColoursShowsTheLitPixels) {
  const Screen runners = testing::showFrame(3600);
  Screen lit;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) lit.set(x, y, runners.at(x, y) != 0 ? 3 : 0);
  }
  TerminalPicture picture = consolePicture(TerminalColours::none);
  picture.place(pixel_cells);
  CellReader reader;
  reader.coloured = false;
  reader.read(picture.draw(runners));
  EXPECT_EQ(testing::screenDifference(reader.screen(), lit), "");
}

}  // namespace
}  // namespace zkv
