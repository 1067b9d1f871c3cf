// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal is, and so how the picture is drawn on it: which symbols its font has, how
// many colours it shows, which graphics protocol it speaks, or that it cannot show the picture
// at all (it cannot move its cursor). From terminfo, the environment, and the terminal's own
// answers to a query.
#pragma once

#include <string>
#include <string_view>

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

// The name the Windows build gives its console in TerminalFacts::term: it has no TERM or
// terminfo, and is not asked for the kitty protocol, which it would not draw.
inline constexpr std::string_view windows_console_term = "windows-console";

// What is known of the terminal before it is asked.
struct TerminalFacts {
  std::string term;                // TERM, empty when unset
  std::string colorterm;           // COLORTERM
  bool known = false;              // terminfo has an entry for TERM
  bool cursor_addressing = false;  // terminfo's cup
  int colours = -1;                // terminfo's colors (-1: none)
  bool direct_colour = false;      // terminfo's RGB or Tc, or colors of 2^24
  bool utf8 = true;                // the locale's characters are UTF-8 (LC_ALL, LC_CTYPE, LANG)
  bool no_color = false;           // NO_COLOR is set and not empty (no-color.org)
  // What chafa's database finds in the environment (TERM, TERM_PROGRAM and the like).
  TerminalPictureMode environment_mode = TerminalPictureMode::symbols;
};

struct TerminalKind {
  TerminalPictureMode mode = TerminalPictureMode::symbols;
  TerminalColours colours = TerminalColours::indexed_256;
  TerminalSymbols symbols = TerminalSymbols::all;
};

// The facts of this process's terminal: TERM, COLORTERM, NO_COLOR and the locale from `getenv`,
// terminfo's entry for TERM, chafa's reading of `envp` (terminal_facts.cpp); on Windows the
// console's own, and NO_COLOR (terminal_facts_windows.cpp). Called once by runTerminal, before
// the terminal is taken over.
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
// does not know the terminal), none where NO_COLOR is set (and symbols then, unless a protocol
// is forced). Symbols: the basic blocks on the Linux console and where forced, ASCII where
// terminfo gives no colours or the locale is not UTF-8. Pure; called once by runTerminal.
TerminalKind chooseTerminalKind(const TerminalFacts& facts, const TerminalAnswers& answers,
                                TerminalGraphics graphics);

}  // namespace zkv
