// SPDX-License-Identifier: GPL-2.0-or-later
// The facts of the Windows console, which has no TERM or terminfo: its virtual terminal
// sequences (Windows 10's) move the cursor and take 24-bit colours, and the session sets its
// output to UTF-8. TERM, where set (a Unix terminal behind wine's console), describes what is
// behind the console, not the console the program writes to, and is not read.
#include "host/terminal/terminal_kind.h"

namespace zkv {

TerminalFacts readTerminalFacts(const char* (*getenv)(const char*), char**) {
  TerminalFacts facts;
  facts.term = windows_console_term;
  facts.known = true;
  facts.cursor_addressing = true;
  facts.colours = 1 << 24;
  facts.direct_colour = true;
  facts.utf8 = true;
  const char* no_color = getenv("NO_COLOR");
  facts.no_color = no_color != nullptr && *no_color != '\0';
  return facts;
}

}  // namespace zkv
