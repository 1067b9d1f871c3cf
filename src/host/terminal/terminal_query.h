// SPDX-License-Identifier: GPL-2.0-or-later
// Asking the terminal what it is: the kitty graphics query, the cell size in pixels (CSI 16 t)
// and the Primary Device Attributes (CSI c), which every terminal answers, last, so that its
// answer says that all the others have come that will. Pure: the bytes to send and the reading
// of what came back.
#pragma once

#include <string>
#include <string_view>

#include "host/terminal/terminal_kind.h"

namespace zkv {

// The bytes that ask; the kitty query only where `kitty` (see mayAskKitty). Called once by
// runTerminal.
std::string terminalQuery(bool kitty);

// What came back so far, read: the answers, whether the attributes (the last answer) are in,
// and every other byte (keys typed meanwhile) in `rest`, in order. An answer cut off at the end
// is left out of `rest` while incomplete. Called by the session as bytes arrive.
struct QueryReading {
  TerminalAnswers answers;
  bool complete = false;
  std::string rest;
};
QueryReading readQueryAnswers(std::string_view bytes);

}  // namespace zkv
