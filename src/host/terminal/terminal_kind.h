// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal is, and so how the picture is drawn on it: which symbols its font has, how
// many colours it shows, which graphics protocol it speaks, or that it cannot show the picture
// at all (it cannot move its cursor). From terminfo, the environment, and the terminal's own
// answers to a query.
#pragma once

#include <string>

#include "host/terminal/terminal_graphics.h"

namespace zkv {

enum class TerminalPictureMode { symbols, sixel, kitty, iterm };

// How many colours the symbols are drawn in.
enum class TerminalColours { none, indexed_8, indexed_16, indexed_256, direct };

// Which symbols the terminal's font is trusted with: ASCII only; the basic block elements
// (full, upper, lower, left and right half blocks, the three shades) that the Linux console's
// fonts have; or every block and Braille pattern.
enum class TerminalSymbols { ascii, basic_blocks, all };

// The terminal's answers to the query (see terminal_query.h).
struct TerminalAnswers {
  bool answered = false;  // its Primary Device Attributes came back
  bool sixel = false;     // they name sixel graphics
  bool kitty = false;     // it answered the kitty graphics query with OK
  int cell_width_px = 0;  // its cell size, where it reported one (0: not)
  int cell_height_px = 0;
};

// What is known of the terminal before it is asked.
struct TerminalFacts {
  std::string term;                // TERM, empty when unset
  std::string colorterm;           // COLORTERM
  bool known = false;              // terminfo has an entry for TERM
  bool cursor_addressing = false;  // terminfo's cup
  int colours = -1;                // terminfo's colors (-1: none)
  bool direct_colour = false;      // terminfo's RGB or Tc, or colors of 2^24
  // What chafa's database finds in the environment (TERM, TERM_PROGRAM and the like).
  TerminalPictureMode environment_mode = TerminalPictureMode::symbols;
};

struct TerminalKind {
  TerminalPictureMode mode = TerminalPictureMode::symbols;
  TerminalColours colours = TerminalColours::indexed_256;
  TerminalSymbols symbols = TerminalSymbols::all;
};

// The facts of this process's terminal: TERM and COLORTERM from `getenv`, terminfo's entry for
// TERM, chafa's reading of `envp`. Called once by runTerminal, before the terminal is taken over.
TerminalFacts readTerminalFacts(const char* (*getenv)(const char*), char** envp);

// Why the picture cannot be shown on such a terminal (no TERM, TERM=dumb, no cursor addressing
// in terminfo), as the end of "--terminal needs ..."; empty where it can. Pure.
std::string terminalRefusal(const TerminalFacts& facts);

// Whether the terminal may be sent the kitty graphics query: not the Linux console, which shows
// an escape sequence it does not know as text. Pure.
bool mayAskKitty(const TerminalFacts& facts);

// How to draw: `graphics` where forced; else what the terminal answered (kitty, then sixel),
// else what the environment says. Colours: 24-bit only where COLORTERM says truecolor or 24bit
// or terminfo says so, 16 on the Linux console, else as many as terminfo gives (256 where it
// does not know the terminal). Symbols: the basic blocks on the Linux console and where forced,
// ASCII where terminfo gives no colours. Pure; called once by runTerminal.
TerminalKind chooseTerminalKind(const TerminalFacts& facts, const TerminalAnswers& answers,
                                TerminalGraphics graphics);

}  // namespace zkv
