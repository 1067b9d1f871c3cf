// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard: named keys, what each puts into the BIOS key buffer, and the buffer itself.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "machine/timing.h"

namespace zkv {

// One key going down.
struct KeyPress {
  enum class Kind { character, extended, modifier };
  Kind kind = Kind::character;
  std::uint8_t code = 0;  // the character code, or the scan code of an extended key
  std::string name;       // the key's command-line name; empty for keys that have none
  template <class Archive>
  void state(Archive& a) {
    a(kind, code, name);
  }
};

// The key of a command-line name (ctrl+c, a..z, 0..9, space, enter, esc, left, right, up,
// down, f1..f10, shift, ctrl, alt). Used by the command line and the hosts.
std::optional<KeyPress> keyNamed(std::string_view name);
// A typed character key (a printable character or a control code such as 3 for Ctrl+C).
KeyPress characterKey(std::uint8_t code);
// Whether the key is Ctrl+C (character code 3), the one that ends the show. Used by the hosts.
inline bool isCtrlC(const KeyPress& key) {
  return key.kind == KeyPress::Kind::character && key.code == 3;
}
// An extended key by its PC scan code (the arrows, the function keys, ...).
KeyPress extendedKey(std::uint8_t scan_code);
// Shift, Ctrl or Alt on their own: they end a pause but put nothing into the buffer.
KeyPress modifierKey(std::string name);

// How a key polled from the buffer is named in the trace: its command-line name, else the
// character itself if printable, else code:N, or ext:N for an extended key.
std::string traceName(const KeyPress& key);

struct BufferedKey {
  KeyPress key;
  Cycle arrived_cycle = 0;
  template <class Archive>
  void state(Archive& a) {
    a(key, arrived_cycle);
  }
};

// The keys typed and not yet polled, oldest first.
using KeyBuffer = std::deque<BufferedKey>;

}  // namespace zkv
