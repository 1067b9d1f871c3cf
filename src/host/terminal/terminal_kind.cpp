// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_kind.h"

#include <string>
#include <string_view>

namespace zkv {

namespace {

// Matches the bare name or one with a hyphenated suffix: "linux-16color" counts, "linuxvt" does
// not.
bool isLinuxConsole(std::string_view term) {
  return term == "linux" || term.starts_with("linux-");
}

}  // namespace

std::string terminalRefusal(const TerminalFacts& facts) {
  if (facts.term.empty()) return "a terminal that can move its cursor, and TERM is not set";
  // A missing cursor_addressing counts only when terminfo knows the terminal; for an unknown one
  // the flag is merely its default, so the terminal is let through.
  if (facts.term == "dumb" || (facts.known && !facts.cursor_addressing)) {
    return "a terminal that can move its cursor, and TERM=" + facts.term + " cannot";
  }
  return {};
}

bool mayAskKitty(const TerminalFacts& facts) {
  return !isLinuxConsole(facts.term) && facts.term != windows_console_term;
}

TerminalKind chooseTerminalKind(const TerminalFacts& facts, const TerminalAnswers& answers,
                                TerminalGraphics graphics) {
  // Starts as symbols, 256 colours and the full symbol set; a case below that only breaks keeps
  // the symbols mode.
  TerminalKind kind;
  switch (graphics) {
    case TerminalGraphics::automatic:
      // Once the terminal has answered, an environment that says sixel or kitty no longer counts:
      // answered with neither flag set, environment_mode kitty still ends as symbols.
      if (facts.no_color) {
        break;  // the picture in its shapes, in the terminal's own colours
      } else if (answers.kitty) {
        kind.mode = TerminalPictureMode::kitty;
      } else if (answers.sixel) {
        kind.mode = TerminalPictureMode::sixel;
      } else if (!answers.answered || facts.environment_mode == TerminalPictureMode::iterm) {
        // iTerm2's protocol has no query: the environment is all there is to go by.
        kind.mode = facts.environment_mode;
      }
      break;
    case TerminalGraphics::symbols:
    case TerminalGraphics::blocks:
      break;
    case TerminalGraphics::sixel:
      kind.mode = TerminalPictureMode::sixel;
      break;
    case TerminalGraphics::kitty:
      kind.mode = TerminalPictureMode::kitty;
      break;
    case TerminalGraphics::iterm:
      kind.mode = TerminalPictureMode::iterm;
      break;
  }
  const bool console = isLinuxConsole(facts.term);
  // Tested first, so that COLORTERM=truecolor cannot lift the console above 16 colours.
  if (console) {
    kind.colours = TerminalColours::indexed_16;
  } else if (facts.colorterm == "truecolor" || facts.colorterm == "24bit" || facts.direct_colour) {
    kind.colours = TerminalColours::direct;
  } else if (!facts.known || facts.colours >= 256) {
    // An unknown terminal has to be caught here, or its colours of -1 would fall through to none.
    // Counts in between round down: 88 gives indexed_16.
    kind.colours = TerminalColours::indexed_256;
  } else if (facts.colours >= 16) {
    kind.colours = TerminalColours::indexed_16;
  } else if (facts.colours >= 8) {
    kind.colours = TerminalColours::indexed_8;
  } else {
    kind.colours = TerminalColours::none;
  }
  // Must run before NO_COLOR is applied below, which would otherwise force ASCII. It also outranks
  // forced blocks when the locale is not UTF-8.
  if (!facts.utf8 || kind.colours == TerminalColours::none) {
    kind.symbols = TerminalSymbols::ascii;
  } else if (console || graphics == TerminalGraphics::blocks) {
    kind.symbols = TerminalSymbols::basic_blocks;
  }
  // NO_COLOR takes the colours away, not the shapes the terminal can show.
  if (facts.no_color) kind.colours = TerminalColours::none;
  return kind;
}

}  // namespace zkv
