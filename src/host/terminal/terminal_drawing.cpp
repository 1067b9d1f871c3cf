// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_drawing.h"

#include <chafa.h>

#include <algorithm>
#include <stdexcept>

namespace zkv {

namespace {

constexpr unsigned braille_blank = 0x2800;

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

ChafaPixelMode pixelMode(TerminalPictureMode mode) {
  switch (mode) {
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
}

}  // namespace

// chafa's objects, each released with its own unref.
struct TerminalDrawing::Library {
  ChafaTermInfo* term = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  ChafaCanvasConfig* config = nullptr;
  ChafaCanvas* canvas = nullptr;  // the whole picture, for the graphics protocols
  // For the symbols: one for each block of cells along a row (the last one narrower), used for
  // every row in turn.
  std::vector<ChafaCanvas*> block_canvases;
  ~Library() {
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

bool TerminalDrawing::draws(TerminalPictureMode) {
  return true;
}

TerminalDrawing::TerminalDrawing(const TerminalKind& kind, char** envp)
    : library_(std::make_unique<Library>()),
      mode_(kind.mode),
      // The graphics protocols carry their own colours: true colour gives the palette's exactly.
      colours_(kind.mode == TerminalPictureMode::symbols ? kind.colours : TerminalColours::direct) {
  ChafaTermDb* db = chafa_term_db_get_default();
  library_->term = chafa_term_db_detect(db, envp);
  // The ANSI colour sequences of every depth, where the database's entry for the terminal lacks
  // them: the depth is terminfo's and the environment's choice (chooseTerminalKind).
  {
    char term[] = "TERM=xterm-256color";
    char colorterm[] = "COLORTERM=truecolor";
    char* ansi_env[] = {term, colorterm, nullptr};
    ChafaTermInfo* ansi = chafa_term_db_detect(db, ansi_env);
    chafa_term_info_supplement(library_->term, ansi);
    chafa_term_info_unref(ansi);
  }
  if (const char* protocol = protocolTerminal(mode_)) {
    char* forced_env[] = {const_cast<char*>(protocol), nullptr};
    ChafaTermInfo* forced = chafa_term_db_detect(db, forced_env);
    chafa_term_info_supplement(library_->term, forced);
    chafa_term_info_unref(forced);
  }
  library_->symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(library_->symbols, symbolTags(kind.symbols));
  chafa_symbol_map_remove_by_tags(
      library_->symbols,
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
  library_->config = chafa_canvas_config_new();
  chafa_canvas_config_set_symbol_map(library_->config, library_->symbols);
  chafa_canvas_config_set_canvas_mode(library_->config, canvasMode(colours_));
  // Without colours, the figures in the terminal's own colour on its own background.
  chafa_canvas_config_set_fg_color(library_->config, 0xFFFFFF);
  chafa_canvas_config_set_bg_color(library_->config, 0x000000);
  chafa_canvas_config_set_dither_mode(library_->config, CHAFA_DITHER_MODE_NONE);
  // The median of a cell's pixels is one of the four colours, where the average would be a
  // grey that the picture never has.
  chafa_canvas_config_set_color_extractor(library_->config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_set_n_threads(1);
  chafa_canvas_config_set_work_factor(library_->config, 0.1f);
  chafa_canvas_config_set_pixel_mode(library_->config, pixelMode(mode_));
}

TerminalDrawing::~TerminalDrawing() = default;

void TerminalDrawing::place(int cols, int rows, int cell_width_px, int cell_height_px,
                            int block_cols) {
  block_cols_ = block_cols;
  cols_ = cols;
  library_->releaseCanvases();
  chafa_canvas_config_set_cell_geometry(library_->config, cell_width_px, cell_height_px);
  const auto make = [&](int canvas_cols, int canvas_rows) {
    chafa_canvas_config_set_geometry(library_->config, canvas_cols, canvas_rows);
    ChafaCanvas* canvas = chafa_canvas_new(library_->config);
    if (canvas == nullptr) throw std::runtime_error("cannot make the terminal's picture");
    return canvas;
  };
  if (mode_ == TerminalPictureMode::symbols) {
    // A canvas per block of cells, so that a frame costs the cells it changed, not their rows:
    // a runner changes a few cells in most rows of the picture.
    for (int block = 0; block * block_cols < cols; ++block) {
      library_->block_canvases.push_back(make(std::min(block_cols, cols - block * block_cols), 1));
    }
  } else {
    library_->canvas = make(cols, rows);
  }
}

void TerminalDrawing::symbols(int block, const std::vector<std::uint8_t>& rgb,
                              std::vector<TerminalCell>& cells) {
  ChafaCanvas* canvas = library_->block_canvases[static_cast<std::size_t>(block)];
  const int cols = std::min(block_cols_, cols_ - block * block_cols_);
  const int width_px = cols * 8;
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width_px, 8, width_px * 3);
  cells.resize(static_cast<std::size_t>(cols));
  for (int x = 0; x < cols; ++x) {
    TerminalCell& cell = cells[static_cast<std::size_t>(x)];
    cell = {};
    cell.symbol = chafa_canvas_get_char_at(canvas, x, 0);
    // The empty Braille pattern as a plain space: one byte instead of three, and a blank cell
    // for every tool that reads the screen.
    if (cell.symbol == braille_blank) cell.symbol = ' ';
    if (colours_ == TerminalColours::direct) {
      chafa_canvas_get_colors_at(canvas, x, 0, &cell.fg, &cell.bg);
    } else if (colours_ != TerminalColours::none) {
      chafa_canvas_get_raw_colors_at(canvas, x, 0, &cell.fg, &cell.bg);
    }
  }
}

void TerminalDrawing::appendImage(std::string& out, const std::vector<std::uint8_t>& rgb,
                                  int width_px, int height_px) {
  chafa_canvas_draw_all_pixels(library_->canvas, CHAFA_PIXEL_RGB8, rgb.data(), width_px, height_px,
                               width_px * 3);
  GString* image = chafa_canvas_print(library_->canvas, library_->term);
  out.append(image->str, image->len);
  g_string_free(image, TRUE);
}

void TerminalDrawing::appendReset(std::string& out) const {
  library_->append(out, chafa_term_info_emit_reset_attributes);
}

void TerminalDrawing::appendClear(std::string& out) const {
  library_->append(out, chafa_term_info_emit_clear);
}

void TerminalDrawing::appendCursorTo(std::string& out, int col, int row) const {
  library_->append(out, chafa_term_info_emit_cursor_to_pos, static_cast<guint>(col),
                   static_cast<guint>(row));
}

void TerminalDrawing::appendCursorRight(std::string& out, int cells) const {
  library_->append(out, chafa_term_info_emit_cursor_right, static_cast<guint>(cells));
}

void TerminalDrawing::appendColours(std::string& out, const TerminalCell& cell, bool fg,
                                    bool bg) const {
  const auto byte = [](int colour, int shift) { return static_cast<guint8>(colour >> shift); };
  if (colours_ == TerminalColours::direct) {
    if (fg && bg) {
      library_->append(out, chafa_term_info_emit_set_color_fgbg_direct, byte(cell.fg, 16),
                       byte(cell.fg, 8), byte(cell.fg, 0), byte(cell.bg, 16), byte(cell.bg, 8),
                       byte(cell.bg, 0));
    } else if (fg) {
      library_->append(out, chafa_term_info_emit_set_color_fg_direct, byte(cell.fg, 16),
                       byte(cell.fg, 8), byte(cell.fg, 0));
    } else {
      library_->append(out, chafa_term_info_emit_set_color_bg_direct, byte(cell.bg, 16),
                       byte(cell.bg, 8), byte(cell.bg, 0));
    }
    return;
  }
  // 256 colours and 16 take the same pens.
  const bool wide = colours_ == TerminalColours::indexed_256;
  if (fg && bg) {
    library_->append(
        out,
        wide ? chafa_term_info_emit_set_color_fgbg_256 : chafa_term_info_emit_set_color_fgbg_16,
        byte(cell.fg, 0), byte(cell.bg, 0));
  } else {
    library_->append(
        out,
        fg ? (wide ? chafa_term_info_emit_set_color_fg_256 : chafa_term_info_emit_set_color_fg_16)
           : (wide ? chafa_term_info_emit_set_color_bg_256 : chafa_term_info_emit_set_color_bg_16),
        byte(fg ? cell.fg : cell.bg, 0));
  }
}

}  // namespace zkv
