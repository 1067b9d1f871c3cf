// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_picture.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/palette.h"

namespace zkv {

namespace {

// The picture's shape on the monitor the show was made for.
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
// Where the terminal does not say how large its cells are: a usual cell, twice as high as wide.
constexpr int usual_cell_width_px = 10;
constexpr int usual_cell_height_px = 20;
constexpr unsigned braille_blank = 0x2800;
// The cells of one symbols canvas along a row: a frame draws the blocks whose pixels changed.
constexpr int block_cols = 8;

// The most columns of symbols: one a pixel of the screen is all there is to show.
constexpr int max_symbol_cols = 320;
// The widest image for a graphics protocol, in pixels: a large monitor's width.
constexpr int max_image_width_px = 2560;

// An environment under which chafa's terminal database knows each protocol's sequences, for a
// terminal that answered for a protocol the database does not credit it with.
const char* protocolTerminal(TerminalPictureMode mode) {
  switch (mode) {
    case TerminalPictureMode::sixel:
      return "TERM=mlterm";
    case TerminalPictureMode::kitty:
      return "TERM=xterm-kitty";
    case TerminalPictureMode::iterm:
      return "TERM_PROGRAM=iTerm.app";
    case TerminalPictureMode::symbols:
      break;
  }
  return nullptr;
}

ChafaCanvasMode canvasMode(TerminalColours colours) {
  switch (colours) {
    case TerminalColours::none:
      return CHAFA_CANVAS_MODE_FGBG;
    case TerminalColours::indexed_8:
      return CHAFA_CANVAS_MODE_INDEXED_8;
    case TerminalColours::indexed_16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
    case TerminalColours::indexed_256:
      return CHAFA_CANVAS_MODE_INDEXED_256;
    case TerminalColours::direct:
      break;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

ChafaSymbolTags symbolTags(TerminalSymbols symbols) {
  switch (symbols) {
    case TerminalSymbols::ascii:
      return static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_ASCII | CHAFA_SYMBOL_TAG_SPACE);
    case TerminalSymbols::basic_blocks:
      // Space, full block, the four half blocks and the three shades: the block elements that
      // the Linux console's fonts (and code page 437) have.
      return static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                          CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_STIPPLE);
    case TerminalSymbols::all:
      break;
  }
  // Blocks and Braille: thin lines of the figures come out as Braille dots, filled areas as
  // blocks.
  return static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                      CHAFA_SYMBOL_TAG_BRAILLE);
}

void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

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

// chafa's objects, each released with its own unref.
struct TerminalPicture::Chafa {
  ChafaTermInfo* term = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  ChafaCanvasConfig* config = nullptr;
  ChafaCanvas* canvas = nullptr;  // the whole picture, for the graphics protocols
  // For the symbols: one for each block of block_cols cells along a row (the last one
  // narrower), used for every row in turn.
  std::vector<ChafaCanvas*> block_canvases;
  ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
  ~Chafa() {
    releaseCanvases();
    if (config != nullptr) chafa_canvas_config_unref(config);
    if (symbols != nullptr) chafa_symbol_map_unref(symbols);
    if (term != nullptr) chafa_term_info_unref(term);
  }
  void releaseCanvases() {
    if (canvas != nullptr) chafa_canvas_unref(canvas);
    canvas = nullptr;
    for (ChafaCanvas* block : block_canvases) chafa_canvas_unref(block);
    block_canvases.clear();
  }
  // The sequence of `emit` (one of chafa's chafa_term_info_emit_* functions) with its arguments.
  template <typename Emit, typename... Args>
  void append(std::string& out, Emit emit, Args... args) const {
    gchar buffer[CHAFA_TERM_SEQ_LENGTH_MAX + 1];
    const gchar* end = emit(term, buffer, args...);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
  }
};

TerminalPicture::TerminalPicture(const TerminalKind& kind, char** envp)
    : mode_(kind.mode),
      ascii_(kind.symbols == TerminalSymbols::ascii),
      chafa_(std::make_unique<Chafa>()) {
  ChafaTermDb* db = chafa_term_db_get_default();
  chafa_->term = chafa_term_db_detect(db, envp);
  // The ANSI colour sequences of every depth, where the database's entry for the terminal lacks
  // them: the depth is terminfo's and the environment's choice (chooseTerminalKind).
  {
    char term[] = "TERM=xterm-256color";
    char colorterm[] = "COLORTERM=truecolor";
    char* ansi_env[] = {term, colorterm, nullptr};
    ChafaTermInfo* ansi = chafa_term_db_detect(db, ansi_env);
    chafa_term_info_supplement(chafa_->term, ansi);
    chafa_term_info_unref(ansi);
  }
  if (const char* protocol = protocolTerminal(mode_)) {
    char* forced_env[] = {const_cast<char*>(protocol), nullptr};
    ChafaTermInfo* forced = chafa_term_db_detect(db, forced_env);
    chafa_term_info_supplement(chafa_->term, forced);
    chafa_term_info_unref(forced);
  }
  // The graphics protocols carry their own colours: true colour gives the palette's exactly.
  chafa_->colours = mode_ == TerminalPictureMode::symbols ? canvasMode(kind.colours)
                                                          : CHAFA_CANVAS_MODE_TRUECOLOR;
  chafa_->symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(chafa_->symbols, symbolTags(kind.symbols));
  chafa_symbol_map_remove_by_tags(
      chafa_->symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
  chafa_->config = chafa_canvas_config_new();
  chafa_canvas_config_set_symbol_map(chafa_->config, chafa_->symbols);
  chafa_canvas_config_set_canvas_mode(chafa_->config, chafa_->colours);
  // Without colours, the figures in the terminal's own colour on its own background.
  chafa_canvas_config_set_fg_color(chafa_->config, 0xFFFFFF);
  chafa_canvas_config_set_bg_color(chafa_->config, 0x000000);
  chafa_canvas_config_set_dither_mode(chafa_->config, CHAFA_DITHER_MODE_NONE);
  // The median of a cell's pixels is one of the four colours, where the average would be a
  // grey that the picture never has.
  chafa_canvas_config_set_color_extractor(chafa_->config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_set_n_threads(1);
  chafa_canvas_config_set_work_factor(chafa_->config, 0.1f);
  chafa_canvas_config_set_pixel_mode(chafa_->config, [this] {
    switch (mode_) {
      case TerminalPictureMode::sixel:
        return CHAFA_PIXEL_MODE_SIXELS;
      case TerminalPictureMode::kitty:
        return CHAFA_PIXEL_MODE_KITTY;
      case TerminalPictureMode::iterm:
        return CHAFA_PIXEL_MODE_ITERM2;
      case TerminalPictureMode::symbols:
        break;
    }
    return CHAFA_PIXEL_MODE_SYMBOLS;
  }());
}

TerminalPicture::~TerminalPicture() = default;

int TerminalPicture::maxCols(int cell_width_px) const {
  if (mode_ == TerminalPictureMode::symbols) return max_symbol_cols;
  return std::max(1, max_image_width_px / std::max(cell_width_px, 1));
}

void TerminalPicture::place(const PicturePlace& place) {
  place_ = place;
  chafa_->releaseCanvases();
  chafa_canvas_config_set_cell_geometry(chafa_->config, place.cell_width_px, place.cell_height_px);
  const auto make = [&](int cols, int rows) {
    chafa_canvas_config_set_geometry(chafa_->config, cols, rows);
    ChafaCanvas* canvas = chafa_canvas_new(chafa_->config);
    if (canvas == nullptr) throw std::runtime_error("cannot make the terminal's picture");
    return canvas;
  };
  if (mode_ == TerminalPictureMode::symbols) {
    // A canvas per block of cells, so that a frame costs the cells it changed, not their rows:
    // a runner changes a few cells in most rows of the picture.
    sampler_.emplace(place.cols, place.rows);
    for (int block = 0; block * block_cols < place.cols; ++block) {
      chafa_->block_canvases.push_back(
          make(std::min(block_cols, place.cols - block * block_cols), 1));
    }
  } else {
    chafa_->canvas = make(place.cols, place.rows);
  }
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
    chafa_->append(out, chafa_term_info_emit_reset_attributes);
    chafa_->append(out, chafa_term_info_emit_clear);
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
  if (chafa_->colours == CHAFA_CANVAS_MODE_TRUECOLOR) {
    blank.fg = 0xFFFFFF;
  } else if (chafa_->colours == CHAFA_CANVAS_MODE_INDEXED_256) {
    blank.fg = 231;  // the colour cube's white and black, not the terminal's own two
    blank.bg = 16;
  } else if (chafa_->colours == CHAFA_CANVAS_MODE_INDEXED_8) {
    blank.fg = 7;
  } else if (chafa_->colours == CHAFA_CANVAS_MODE_INDEXED_16) {
    blank.fg = 15;
  }  // without colours, the terminal's own two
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
  chafa_->append(out, chafa_term_info_emit_cursor_to_pos, static_cast<guint>(place_.col),
                 static_cast<guint>(place_.row + place_.rows));
  chafa_->append(out, chafa_term_info_emit_reset_attributes);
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
  const auto byte = [](int colour, int shift) { return static_cast<guint8>(colour >> shift); };
  if (chafa_->colours == CHAFA_CANVAS_MODE_TRUECOLOR) {
    if (fg && bg) {
      chafa_->append(out, chafa_term_info_emit_set_color_fgbg_direct, byte(cell.fg, 16),
                     byte(cell.fg, 8), byte(cell.fg, 0), byte(cell.bg, 16), byte(cell.bg, 8),
                     byte(cell.bg, 0));
    } else if (fg) {
      chafa_->append(out, chafa_term_info_emit_set_color_fg_direct, byte(cell.fg, 16),
                     byte(cell.fg, 8), byte(cell.fg, 0));
    } else {
      chafa_->append(out, chafa_term_info_emit_set_color_bg_direct, byte(cell.bg, 16),
                     byte(cell.bg, 8), byte(cell.bg, 0));
    }
  } else {
    // 256 colours and 16 take the same pens.
    const bool wide = chafa_->colours == CHAFA_CANVAS_MODE_INDEXED_256;
    if (fg && bg) {
      chafa_->append(
          out,
          wide ? chafa_term_info_emit_set_color_fgbg_256 : chafa_term_info_emit_set_color_fgbg_16,
          byte(cell.fg, 0), byte(cell.bg, 0));
    } else {
      chafa_->append(
          out,
          fg ? (wide ? chafa_term_info_emit_set_color_fg_256 : chafa_term_info_emit_set_color_fg_16)
             : (wide ? chafa_term_info_emit_set_color_bg_256
                     : chafa_term_info_emit_set_color_bg_16),
          byte(fg ? cell.fg : cell.bg, 0));
    }
  }
  pen_fg = cell.fg;
  pen_bg = cell.bg;
}

std::string TerminalPicture::drawSymbols(const Screen& screen, bool overlay_changed) {
  std::string out;
  const auto drawn_before = [&](int y, int x) -> const Cell& {
    return cells_[static_cast<std::size_t>(y) * place_.cols + x];
  };
  const bool direct = chafa_->colours == CHAFA_CANVAS_MODE_TRUECOLOR;
  const bool coloured = chafa_->colours != CHAFA_CANVAS_MODE_FGBG;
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
      ChafaCanvas* canvas = chafa_->block_canvases[static_cast<std::size_t>(block)];
      const int width_px = (end_col - first_col) * cell_pixels;
      chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb_.data(), width_px, cell_pixels,
                                   width_px * 3);
      for (int x = first_col; x < end_col; ++x) {
        Cell cell;
        cell.symbol = chafa_canvas_get_char_at(canvas, x - first_col, 0);
        // The empty Braille pattern as a plain space: one byte instead of three, and a blank
        // cell for every tool that reads the screen.
        if (cell.symbol == braille_blank) cell.symbol = ' ';
        if (direct) {
          chafa_canvas_get_colors_at(canvas, x - first_col, 0, &cell.fg, &cell.bg);
        } else if (coloured) {
          chafa_canvas_get_raw_colors_at(canvas, x - first_col, 0, &cell.fg, &cell.bg);
        }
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
          chafa_->append(out, chafa_term_info_emit_cursor_right, static_cast<guint>(x - next_x));
        } else if (next_x != x) {
          chafa_->append(out, chafa_term_info_emit_cursor_to_pos,
                         static_cast<guint>(place_.col + x), static_cast<guint>(place_.row + y));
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
  chafa_canvas_draw_all_pixels(chafa_->canvas, CHAFA_PIXEL_RGB8, image_.data(), width, height,
                               width * 3);
  std::string out;
  // kitty keeps every image it was sent: the one before goes, with its data.
  if (mode_ == TerminalPictureMode::kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  chafa_->append(out, chafa_term_info_emit_cursor_to_pos, static_cast<guint>(place_.col),
                 static_cast<guint>(place_.row));
  GString* image = chafa_canvas_print(chafa_->canvas, chafa_->term);
  out.append(image->str, image->len);
  g_string_free(image, TRUE);
  return out;
}

}  // namespace zkv
