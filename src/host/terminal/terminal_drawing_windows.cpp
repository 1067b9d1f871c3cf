// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal picture's drawing on Windows, which has no chafa: each cell an upper half block in
// the colour of its top half over the colour of its bottom half, in true colour (the Windows 10
// console's), or without colours the halves that are lit. The sequences are the VT ones that the
// console understands. Symbols only: no graphics protocol.
#include <algorithm>
#include <array>

#include "host/terminal/cell_sampler.h"
#include "host/terminal/terminal_drawing.h"

namespace zkv {

namespace {

constexpr unsigned upper_half = 0x2580;
constexpr unsigned lower_half = 0x2584;
constexpr unsigned full_block = 0x2588;

// The colour most of a half cell's pixels have (0xRRGGBB): one of the picture's own where the
// cells are no smaller than its pixels, as an average would not be.
int commonColour(const std::vector<std::uint8_t>& rgb, int width_px, int cell, int first_row) {
  std::array<int, cell_pixels * cell_pixels / 2> colours{};
  std::array<int, colours.size()> counts{};
  std::size_t distinct = 0;
  for (int y = first_row; y < first_row + cell_pixels / 2; ++y) {
    for (int x = cell * cell_pixels; x < (cell + 1) * cell_pixels; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width_px + x) * 3];
      const int colour = p[0] << 16 | p[1] << 8 | p[2];
      const auto seen = std::find(colours.begin(), colours.begin() + distinct, colour);
      if (seen == colours.begin() + distinct) colours[distinct++] = colour;
      ++counts[static_cast<std::size_t>(seen - colours.begin())];
    }
  }
  const auto most = std::max_element(counts.begin(), counts.begin() + distinct);
  return colours[static_cast<std::size_t>(most - counts.begin())];
}

// Whether a colour is lit: brighter than mid-grey, as the figures are on black.
bool lit(int colour) {
  const int r = colour >> 16 & 0xFF;
  const int g = colour >> 8 & 0xFF;
  const int b = colour & 0xFF;
  return r * 3 + g * 6 + b > 10 * 128;
}

}  // namespace

struct TerminalDrawing::Library {};

bool TerminalDrawing::draws(TerminalPictureMode mode) {
  return mode == TerminalPictureMode::symbols;
}

TerminalDrawing::TerminalDrawing(const TerminalKind& kind, char**)
    : mode_(kind.mode),
      colours_(kind.colours == TerminalColours::none ? TerminalColours::none
                                                     : TerminalColours::direct) {}

TerminalDrawing::~TerminalDrawing() = default;

void TerminalDrawing::place(int cols, int, int, int, int block_cols) {
  cols_ = cols;
  block_cols_ = block_cols;
}

void TerminalDrawing::symbols(int block, const std::vector<std::uint8_t>& rgb,
                              std::vector<TerminalCell>& cells) {
  const int cols = std::min(block_cols_, cols_ - block * block_cols_);
  const int width_px = cols * cell_pixels;
  cells.resize(static_cast<std::size_t>(cols));
  for (int x = 0; x < cols; ++x) {
    const int top = commonColour(rgb, width_px, x, 0);
    const int bottom = commonColour(rgb, width_px, x, cell_pixels / 2);
    TerminalCell& cell = cells[static_cast<std::size_t>(x)];
    if (colours_ == TerminalColours::none) {
      cell = {lit(top) ? (lit(bottom) ? full_block : upper_half)
                       : (lit(bottom) ? lower_half : unsigned{' '}),
              0, 0};
    } else if (top == bottom) {
      cell = {' ', top, bottom};  // a blank cell in the background's colour
    } else {
      cell = {upper_half, top, bottom};
    }
  }
}

void TerminalDrawing::appendImage(std::string&, const std::vector<std::uint8_t>&, int, int) {}

void TerminalDrawing::appendReset(std::string& out) const {
  out += "\x1b[0m";
}

void TerminalDrawing::appendClear(std::string& out) const {
  out += "\x1b[H\x1b[2J";
}

void TerminalDrawing::appendCursorTo(std::string& out, int col, int row) const {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

void TerminalDrawing::appendCursorRight(std::string& out, int cells) const {
  out += "\x1b[" + std::to_string(cells) + "C";
}

void TerminalDrawing::appendColours(std::string& out, const TerminalCell& cell, bool fg,
                                    bool bg) const {
  const auto rgb = [](int colour) {
    return std::to_string(colour >> 16 & 0xFF) + ";" + std::to_string(colour >> 8 & 0xFF) + ";" +
           std::to_string(colour & 0xFF);
  };
  out += "\x1b[";
  if (fg) out += "38;2;" + rgb(cell.fg);
  if (fg && bg) out += ";";
  if (bg) out += "48;2;" + rgb(cell.bg);
  out += "m";
}

}  // namespace zkv
