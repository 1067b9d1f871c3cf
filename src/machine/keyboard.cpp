// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/keyboard.h"

#include <array>
#include <utility>

namespace zkv {

namespace {

// Makes key presses from command-line names, character codes or scan codes, and names them again
// for the trace. keyNamed stores the name it matched in the key, so traceName gives it back
// unchanged; a press made directly by characterKey or extendedKey has no name and is described
// from its code.
struct NamedExtendedKey {
  std::string_view name;
  std::uint8_t scan_code;
};

constexpr std::array<NamedExtendedKey, 14> extended_keys{{
    {"left", 0x4B},
    {"right", 0x4D},
    {"up", 0x48},
    {"down", 0x50},
    {"f1", 0x3B},
    {"f2", 0x3C},
    {"f3", 0x3D},
    {"f4", 0x3E},
    {"f5", 0x3F},
    {"f6", 0x40},
    {"f7", 0x41},
    {"f8", 0x42},
    {"f9", 0x43},
    {"f10", 0x44},
}};

KeyPress named(KeyPress key, std::string_view name) {
  key.name = std::string(name);
  return key;
}

}  // namespace

KeyPress characterKey(std::uint8_t code) {
  return KeyPress{KeyPress::Kind::character, code, {}};
}

KeyPress extendedKey(std::uint8_t scan_code) {
  return KeyPress{KeyPress::Kind::extended, scan_code, {}};
}

// The code 0 is never buffered: Machine::keyArrives goes by the kind and keeps modifiers out.
KeyPress modifierKey(std::string name) {
  return KeyPress{KeyPress::Kind::modifier, 0, std::move(name)};
}

std::optional<KeyPress> keyNamed(std::string_view name) {
  if (name == "ctrl+c") return named(characterKey(3), name);
  if (name == "space") return named(characterKey(' '), name);
  if (name == "enter") return named(characterKey(13), name);
  if (name == "esc") return named(characterKey(27), name);
  if (name == "shift" || name == "ctrl" || name == "alt") return modifierKey(std::string(name));
  // Lower case only: "a" gives code 97, while "A" falls through to no key.
  if (name.size() == 1 &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    return named(characterKey(static_cast<std::uint8_t>(name[0])), name);
  }
  for (const auto& key : extended_keys) {
    if (key.name == name) return named(extendedKey(key.scan_code), name);
  }
  return std::nullopt;
}

std::string traceName(const KeyPress& key) {
  if (!key.name.empty()) return key.name;
  // Tested before the printable range, which scan codes overlap: an unnamed 0x4B must read ext:75,
  // not K.
  if (key.kind == KeyPress::Kind::extended) return "ext:" + std::to_string(key.code);
  if (key.code >= 32 && key.code <= 126) return std::string(1, static_cast<char>(key.code));
  return "code:" + std::to_string(key.code);
}

}  // namespace zkv
