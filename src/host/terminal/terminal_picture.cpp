// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_picture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/utf8.h"
#include "machine/palette.h"

namespace zkv {

namespace {

// The picture's shape on the monitor the show was made for.
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
// Where the terminal does not say how large its cells are: a usual cell, twice as high as wide.
constexpr int usual_cell_width_px = 10;
constexpr int usual_cell_height_px = 20;
// The cells of one symbols canvas along a row: a frame draws the blocks whose pixels changed.
constexpr int block_cols = 8;

// The most columns of symbols: one a pixel of the screen is all there is to show.
constexpr int max_symbol_cols = 320;
// The widest image for a graphics protocol, in pixels: a large monitor's width.
constexpr int max_image_width_px = 2560;

// UTF-8 as code points; a malformed byte stands as itself.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    if (at + length > text.size()) break;
    for (int k = 1; k < length; ++k) code = (code << 6) | (text[at + k] & 0x3F);
    out += code;
    at += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace

PicturePlace fitTerminalPicture(const TerminalSize& size, int spare_rows, int max_cols) {
  PicturePlace place;
  // A cell's shape from the terminal's pixel size where it gives one that makes sense.
  if (size.width_px >= size.cols && size.height_px >= size.rows) {
    place.cell_width_px = size.width_px / size.cols;
    place.cell_height_px = size.height_px / size.rows;
  } else {
    place.cell_width_px = usual_cell_width_px;
    place.cell_height_px = usual_cell_height_px;
  }
  const int all_cols = std::max(size.cols, 1);
  const int all_rows = std::max(size.rows - spare_rows, 1);
  const int cols = std::clamp(max_cols, 1, all_cols);
  // No more rows than a picture as wide as that needs.
  const int rows = static_cast<int>(
      std::clamp<long>(std::lround(static_cast<double>(cols) * place.cell_width_px * aspect_height /
                                   (static_cast<double>(aspect_width) * place.cell_height_px)) +
                           1,
                       1, all_rows));
  const long cw = place.cell_width_px;
  const long ch = place.cell_height_px;
  // As many rows as there are, if the width they need fits; else as many columns as there are.
  long fit_cols = std::lround(static_cast<double>(rows * ch * aspect_width) /
                              static_cast<double>(aspect_height * cw));
  long fit_rows = rows;
  if (fit_cols > cols) {
    fit_cols = cols;
    fit_rows = std::lround(static_cast<double>(cols * cw * aspect_height) /
                           static_cast<double>(aspect_width * ch));
  }
  place.cols = static_cast<int>(std::clamp<long>(fit_cols, 1, cols));
  place.rows = static_cast<int>(std::clamp<long>(fit_rows, 1, rows));
  place.col = (all_cols - place.cols) / 2;
  place.row = (all_rows - place.rows) / 2;
  return place;
}

namespace {
// A protocol this build cannot draw (the Windows build draws symbols alone) falls back to them.
TerminalKind drawable(TerminalKind kind) {
  if (!TerminalDrawing::draws(kind.mode)) kind.mode = TerminalPictureMode::symbols;
  return kind;
}
}  // namespace

TerminalPicture::TerminalPicture(const TerminalKind& kind, char** envp)
    : mode_(drawable(kind).mode),
      ascii_(kind.symbols == TerminalSymbols::ascii),
      drawing_(drawable(kind), envp) {}

TerminalPicture::~TerminalPicture() = default;

int TerminalPicture::maxCols(int cell_width_px) const {
  if (mode_ == TerminalPictureMode::symbols) return max_symbol_cols;
  return std::max(1, max_image_width_px / std::max(cell_width_px, 1));
}

void TerminalPicture::place(const PicturePlace& place) {
  place_ = place;
  drawing_.place(place.cols, place.rows, place.cell_width_px, place.cell_height_px, block_cols);
  if (mode_ == TerminalPictureMode::symbols) sampler_.emplace(place.cols, place.rows);
  cells_.assign(static_cast<std::size_t>(place.cols) * static_cast<std::size_t>(place.rows),
                Cell{});
  complete_ = true;
}

std::size_t TerminalPicture::overlayColumns() const {
  // In symbols a blank cell either side; on the row below, the last column left free.
  const int margin = mode_ == TerminalPictureMode::symbols ? 2 : 1;
  return static_cast<std::size_t>(std::max(place_.cols - margin, 0));
}

std::string TerminalPicture::draw(const Screen& screen, std::string_view overlay) {
  std::u32string line = decodeUtf8(overlay);
  if (ascii_) {
    // A terminal of ASCII alone gets the line in ASCII too: the middle dot as a dash.
    for (char32_t& code : line) {
      if (code == U'\u00B7') code = '-';
      if (code >= 0x80) code = '?';
    }
  }
  const bool picture_changed = complete_ || screen != last_;
  const bool overlay_changed = complete_ || line != overlay_;
  if (!picture_changed && !overlay_changed) return {};
  std::string out;
  if (complete_) {
    drawing_.appendReset(out);
    drawing_.appendClear(out);
  }
  const std::size_t status_before = overlay_.size();
  overlay_ = line;
  if (mode_ == TerminalPictureMode::symbols) {
    out += drawSymbols(screen, overlay_changed);
  } else {
    if (picture_changed) out += drawImage(screen);
    if (overlay_changed) out += drawStatusRow(complete_ ? 0 : status_before);
  }
  last_ = screen;
  complete_ = false;
  return out;
}

std::vector<TerminalPicture::Cell> TerminalPicture::overlayCells() const {
  std::vector<Cell> cells;
  if (overlay_.empty()) return cells;
  Cell blank{' ', 0, 0};
  switch (drawing_.colours()) {
    case TerminalColours::direct:
      blank.fg = 0xFFFFFF;
      break;
    case TerminalColours::indexed_256:
      blank.fg = 231;  // the colour cube's white and black, not the terminal's own two
      blank.bg = 16;
      break;
    case TerminalColours::indexed_8:
      blank.fg = 7;
      break;
    case TerminalColours::indexed_16:
      blank.fg = 15;
      break;
    case TerminalColours::none:
      break;  // the terminal's own two
  }
  // A blank cell either side, as the window's black band has a margin.
  cells.push_back(blank);
  for (const char32_t code : overlay_) {
    Cell cell = blank;
    cell.symbol = code;
    cells.push_back(cell);
  }
  cells.push_back(blank);
  cells.resize(std::min(cells.size(), static_cast<std::size_t>(place_.cols)));
  return cells;
}

std::string TerminalPicture::drawStatusRow(std::size_t cells_before) {
  std::string out;
  drawing_.appendCursorTo(out, place_.col, place_.row + place_.rows);
  drawing_.appendReset(out);
  const std::size_t width = std::min(overlay_.size(), static_cast<std::size_t>(place_.cols - 1));
  for (std::size_t k = 0; k < width; ++k) appendUtf8(out, overlay_[k]);
  // What is left of a longer line before is blanked.
  if (cells_before > width) out.append(cells_before - width, ' ');
  return out;
}

void TerminalPicture::appendColours(std::string& out, const Cell& cell, int& pen_fg,
                                    int& pen_bg) const {
  // Only what changed: most neighbouring cells share their background or their figure's colour.
  const bool fg = cell.fg != pen_fg;
  const bool bg = cell.bg != pen_bg;
  if (!fg && !bg) return;
  drawing_.appendColours(out, cell, fg, bg);
  pen_fg = cell.fg;
  pen_bg = cell.bg;
}

std::string TerminalPicture::drawSymbols(const Screen& screen, bool overlay_changed) {
  std::string out;
  const auto drawn_before = [&](int y, int x) -> const Cell& {
    return cells_[static_cast<std::size_t>(y) * place_.cols + x];
  };
  const bool coloured = drawing_.colours() != TerminalColours::none;
  int pen_fg = -1;
  int pen_bg = -1;  // the colours set last; -1 for none yet
  if (complete_) std::fill(cells_.begin(), cells_.end(), Cell{~0u, -1, -1});
  for (int y = 0; y < place_.rows; ++y) {
    const std::vector<Cell> overlay = y == 0 ? overlayCells() : std::vector<Cell>{};
    int next_x = -1;  // where the terminal's cursor stands in this row after the last write
    for (int block = 0; block * block_cols < place_.cols; ++block) {
      const int first_col = block * block_cols;
      const int end_col = std::min(first_col + block_cols, place_.cols);
      // Only a block whose screen pixels changed is drawn (and the top row's under the line).
      const bool under_overlay = y == 0 && overlay_changed;
      if (!complete_ && !under_overlay &&
          !sampler_->changed(screen, last_, y, first_col, end_col)) {
        continue;
      }
      sampler_->sample(screen, y, first_col, end_col, rgb_);
      drawing_.symbols(block, rgb_, block_);
      for (int x = first_col; x < end_col; ++x) {
        Cell cell = block_[static_cast<std::size_t>(x - first_col)];
        if (static_cast<std::size_t>(x) < overlay.size())
          cell = overlay[static_cast<std::size_t>(x)];
        Cell& drawn = cells_[static_cast<std::size_t>(y) * place_.cols + x];
        if (cell == drawn) continue;
        drawn = cell;
        if (next_x >= 0 && x == next_x + 1 &&
            (!coloured ||
             (drawn_before(y, next_x).fg == pen_fg && drawn_before(y, next_x).bg == pen_bg))) {
          // One cell in between, in the colours set: writing it again is shorter than a move.
          appendUtf8(out, drawn_before(y, next_x).symbol);
        } else if (next_x >= 0 && x > next_x) {
          drawing_.appendCursorRight(out, x - next_x);
        } else if (next_x != x) {
          drawing_.appendCursorTo(out, place_.col + x, place_.row + y);
        }
        if (coloured) appendColours(out, cell, pen_fg, pen_bg);
        appendUtf8(out, cell.symbol);
        next_x = x + 1;
      }
    }
  }
  return out;
}

std::string TerminalPicture::drawImage(const Screen& screen) {
  // The picture scaled here, nearest neighbour, to the pixels that the cells cover, so that the
  // protocol carries the four colours crisp (chafa's own scaling would blend them); at whole
  // multiples of 320x200 each screen pixel is an exact block.
  const int width = place_.cols * place_.cell_width_px;
  const int height = place_.rows * place_.cell_height_px;
  image_.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int source_y = y * screen_height / height;
    std::uint8_t* out = &image_[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x, out += 3) {
      const Rgb& colour = cga_palette[screen.at(x * screen_width / width, source_y) & 3];
      out[0] = colour.r;
      out[1] = colour.g;
      out[2] = colour.b;
    }
  }
  std::string out;
  // kitty keeps every image it was sent: the one before goes, with its data.
  if (mode_ == TerminalPictureMode::kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  drawing_.appendCursorTo(out, place_.col, place_.row);
  drawing_.appendImage(out, image_, width, height);
  return out;
}

}  // namespace zkv
