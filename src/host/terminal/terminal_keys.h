// SPDX-License-Identifier: GPL-2.0-or-later
// What the terminal delivers when a key goes down, read back into the window's key events: the
// bytes of a terminal in raw mode (control characters, escape sequences of the xterm family)
// become the HostKeyEvent events that the window's key table maps. Pure, so that it is tested
// alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/key_mapping.h"

namespace zkv {

// The keys in bytes read from the terminal, in the order typed, with nothing to follow: an
// escape at the end is the Esc key, "ESC [" at the end Alt+[. Alt as 8-bit meta (the high bit
// set, in UTF-8 or not) gives the player's Alt keys. Bytes of other scripts (UTF-8) become
// HostKey::other; the terminal's answers to status requests are no key. Called by
// TerminalKeyReader; linear in the bytes.
std::vector<HostKeyEvent> terminalKeys(std::string_view bytes);

// The terminal's keys over time. Whether an Esc starts a sequence or is a key of its own (Esc,
// or "ESC [" for Alt+[), the bytes after it tell, or the time: a sequence the bytes end inside
// is held back until more come, or for wait_ns, as terminals and editors tell them apart.
class TerminalKeyReader {
 public:
  // A terminal writes a key's bytes at once; over a slow link they can come apart by this much.
  static constexpr std::int64_t wait_ns = 30'000'000;
  // The keys complete with `bytes` (what was read now, perhaps nothing) at now_ns. Called by the
  // terminal host at every frame; linear in the bytes.
  std::vector<HostKeyEvent> read(std::string_view bytes, std::int64_t now_ns);
  // The terminal's answers to status_request read since the last call (they are no key).
  // Called by the terminal host at every frame.
  int takeStatusAnswers();

  // Device Status Report: a terminal answers "ESC [ 0 n" once it has read all that came before.
  static constexpr std::string_view status_request = "\x1b[5n";

 private:
  int status_answers_ = 0;
  std::string held_;
  std::int64_t held_since_ns_ = 0;
};

}  // namespace zkv
