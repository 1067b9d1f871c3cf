// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal picture draws with: the symbols and colours of a block of cells from their
// pixels, the sequences that move the cursor, set colours and clear, and a whole picture in a
// graphics protocol. Drawn by libchafa (terminal_drawing.cpp); the Windows build, which has no
// chafa, draws the symbols with half blocks of its own (terminal_drawing_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/terminal/terminal_kind.h"

namespace zkv {

// One cell of the symbols canvas: its character and its colours (0xRRGGBB in direct colour, a
// palette index in the others, unused without colours).
struct TerminalCell {
  unsigned symbol = 0;
  int fg = 0;
  int bg = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

class TerminalDrawing {
 public:
  // Whether this build can draw the picture in `mode`. Called by runTerminal before it takes
  // over the terminal, and by the picture to fall back to symbols.
  static bool draws(TerminalPictureMode mode);

  // For a picture drawn as `kind` says (its mode one that draws() allows), with the sequences
  // of chafa's terminal database for `envp`. Called once by TerminalPicture.
  TerminalDrawing(const TerminalKind& kind, char** envp);
  ~TerminalDrawing();
  TerminalDrawing(const TerminalDrawing&) = delete;
  TerminalDrawing& operator=(const TerminalDrawing&) = delete;

  // The colours the cells carry: `kind`'s for symbols, direct for a graphics protocol.
  TerminalColours colours() const { return colours_; }
  // Makes the canvases for a picture of cols x rows cells of the given size in pixels: blocks
  // of `block_cols` cells along a row for symbols, one for the whole picture otherwise. Called
  // at the start and after each resize.
  void place(int cols, int rows, int cell_width_px, int cell_height_px, int block_cols);
  // The cells of block `block` from their pixels (`rgb`: 8x8 a cell, RGB, as CellSampler gives
  // them), into `cells`, one for each of the block's columns. Called for each block that changed.
  void symbols(int block, const std::vector<std::uint8_t>& rgb, std::vector<TerminalCell>& cells);
  // The whole picture in the graphics protocol, from its pixels (RGB, the canvas's size).
  void appendImage(std::string& out, const std::vector<std::uint8_t>& rgb, int width_px,
                   int height_px);

  // The sequences, appended to `out`: attributes reset, the screen cleared, the cursor to a cell
  // (from 0) or `cells` to the right, and the colours of `cell` where `fg` or `bg` changed.
  void appendReset(std::string& out) const;
  void appendClear(std::string& out) const;
  void appendCursorTo(std::string& out, int col, int row) const;
  void appendCursorRight(std::string& out, int cells) const;
  void appendColours(std::string& out, const TerminalCell& cell, bool fg, bool bg) const;

 private:
  struct Library;  // the drawing library's objects, where there is one
  std::unique_ptr<Library> library_;
  TerminalPictureMode mode_;
  TerminalColours colours_;
  int block_cols_ = 1;
  int cols_ = 0;
};

}  // namespace zkv
