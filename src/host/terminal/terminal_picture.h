// SPDX-License-Identifier: GPL-2.0-or-later
// The show's picture in a terminal, drawn by libchafa (terminal_drawing.h): with text symbols
// (blocks and Braille in true, 256 or 16 colours) or with a graphics protocol (sixel, kitty,
// iTerm2), fitted 4:3 into the terminal. In symbols mode only the blocks of cells whose pixels
// changed are drawn, and only the cells that changed written, so that a terminal over a slow line
// keeps up; the protocols send the whole picture when anything changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/cell_sampler.h"
#include "host/terminal/terminal_drawing.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_session.h"
#include "machine/screen.h"

namespace zkv {

// The picture's place in the terminal, in cells, and the size of a cell in pixels (as the
// terminal reports it, or a usual 10x20 where it does not).
struct PicturePlace {
  int col = 0;
  int row = 0;
  int cols = 1;
  int rows = 1;
  int cell_width_px = 10;
  int cell_height_px = 20;
  friend bool operator==(const PicturePlace&, const PicturePlace&) = default;
};

// The largest 4:3 picture, counted in whole cells of the cell's shape, centred in the terminal;
// `spare_rows` rows at the bottom are left free (a sixel image that reaches the last row would
// scroll the screen). A huge terminal gets a picture of at most `max_cols` columns (no more
// cells than the screen has pixels, no image larger than a large monitor). Pure; called at the
// start and on every resize.
PicturePlace fitTerminalPicture(const TerminalSize& size, int spare_rows, int max_cols);

class TerminalPicture {
 public:
  // Draws as `kind` says, with the sequences of chafa's database for `envp` (the environment:
  // TERM and the terminals' own variables), and a protocol's own where the database lacks them.
  // Called once by the host.
  TerminalPicture(const TerminalKind& kind, char** envp);
  ~TerminalPicture();
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  TerminalPictureMode mode() const { return mode_; }
  // Rows the picture leaves free at the bottom of the terminal in this mode: with a graphics
  // protocol one, for the on-screen display's line (and since a sixel image that reaches the last
  // row would scroll the screen).
  int spareRows() const { return mode_ == TerminalPictureMode::symbols ? 0 : 1; }
  // The widest picture in columns this mode draws (see fitTerminalPicture), for cells of
  // `cell_width_px`.
  int maxCols(int cell_width_px) const;
  // How many characters of the on-screen display's line the picture has room for.
  std::size_t overlayColumns() const;
  // Where the picture goes from now on; the next draw clears the terminal and draws it all.
  // Called at the start and after each resize.
  void place(const PicturePlace& place);
  // The bytes that bring the terminal from the picture drawn last to `screen` with the on-screen
  // display's line `overlay` (UTF-8, empty for none): empty when nothing changed. In symbols mode
  // the line is written over the picture's top left cells, white on black; with a graphics
  // protocol on the row below the picture. Never part of the screen itself. Called by the host
  // at each frame that it shows; costs a chafa render of the rows that changed.
  std::string draw(const Screen& screen, std::string_view overlay = {});

 private:
  using Cell = TerminalCell;
  std::string drawSymbols(const Screen& screen, bool overlay_changed);
  // The colour sequence from the pen's colours to the cell's, only what changed; the pen follows.
  void appendColours(std::string& out, const Cell& cell, int& pen_fg, int& pen_bg) const;
  std::string drawImage(const Screen& screen);
  // The line below the picture (graphics protocols), written anew, or blanked when it went.
  std::string drawStatusRow(std::size_t cells_before);
  // The overlay's characters as cells of the symbols canvas, white on black.
  std::vector<Cell> overlayCells() const;

  TerminalPictureMode mode_;
  bool ascii_;  // nothing but ASCII goes out, the line included
  TerminalDrawing drawing_;
  PicturePlace place_;
  bool complete_ = true;  // the next draw starts from a cleared terminal
  Screen last_;
  std::u32string overlay_;  // the on-screen display's line as last drawn, one cell a character
  std::optional<CellSampler> sampler_;  // the screen on the cells' pixels, for the symbols
  std::vector<std::uint8_t> rgb_;       // a block of cells' pixels in RGB, for the symbols
  std::vector<std::uint8_t> image_;     // the scaled picture, for the graphics protocols
  std::vector<Cell> cells_;
  std::vector<Cell> block_;  // one block of cells as the drawing gives them
};

}  // namespace zkv
