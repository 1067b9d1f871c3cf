// SPDX-License-Identifier: GPL-2.0-or-later
// The facts of a POSIX terminal: the environment, terminfo's entry for TERM, chafa's database.
#include <chafa.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "host/terminal/terminal_kind.h"

// ncurses' term.h defines a macro for every capability's name (columns, lines, ...).
#undef columns
#undef lines

namespace zkv {

namespace {

TerminalPictureMode environmentMode(char** envp) {
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  const auto has = [&](ChafaTermSeq seq) { return chafa_term_info_have_seq(info, seq); };
  TerminalPictureMode mode = TerminalPictureMode::symbols;
  if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    mode = TerminalPictureMode::kitty;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    mode = TerminalPictureMode::iterm;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    mode = TerminalPictureMode::sixel;
  }
  chafa_term_info_unref(info);
  return mode;
}

// A boolean capability; absent ones (and names this terminfo does not know) are false.
bool flag(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

// The locale's character set as the C library would choose it: the first of LC_ALL, LC_CTYPE
// and LANG that is set, UTF-8 where its name says so ("C" where none is set).
bool localeIsUtf8(const char* (*getenv)(const char*)) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lowered(value);
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace

TerminalFacts readTerminalFacts(const char* (*getenv)(const char*), char** envp) {
  TerminalFacts facts;
  const char* term = getenv("TERM");
  const char* colorterm = getenv("COLORTERM");
  facts.term = term != nullptr ? term : "";
  facts.colorterm = colorterm != nullptr ? colorterm : "";
  const char* no_color = getenv("NO_COLOR");
  facts.no_color = no_color != nullptr && *no_color != '\0';
  facts.utf8 = localeIsUtf8(getenv);
  facts.environment_mode = environmentMode(envp);
  if (facts.term.empty()) return facts;
  // The entry alone: setupterm reads the database and writes nothing to the terminal.
  int error = 0;
  if (setupterm(facts.term.c_str(), STDOUT_FILENO, &error) != 0) return facts;  // 0: OK
  facts.known = true;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  facts.cursor_addressing = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  facts.colours = tigetnum(const_cast<char*>("colors"));
  facts.direct_colour = flag("RGB") || flag("Tc") || facts.colours >= (1 << 24);
  del_curterm(cur_term);
  return facts;
}

}  // namespace zkv
