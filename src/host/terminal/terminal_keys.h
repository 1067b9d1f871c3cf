// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal delivers when a key goes down, read back into the window's key events: the
// bytes of a terminal in raw mode (control characters, escape sequences of the xterm family)
// become the HostKeyEvent events that the window's key table maps. Pure, so that it is tested
// alone.
#pragma once

#include <string_view>
#include <vector>

#include "host/input/key_mapping.h"

namespace zkv {

// The keys in one read from the terminal, in the order typed. A read holds whole sequences (a
// terminal writes each key's bytes at once); an escape at the end of a read is the Esc key.
// Bytes of other scripts (UTF-8) become HostKey::other. Called by the terminal host for each
// read; linear in the bytes.
std::vector<HostKeyEvent> terminalKeys(std::string_view bytes);

}  // namespace zkv
