// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/console_keys.h"

#include "host/terminal/utf8.h"

namespace zkv {

namespace {

// Virtual key codes (winuser.h).
constexpr std::uint16_t vk_escape = 0x1B;
constexpr std::uint16_t vk_f12 = 0x7B;

// The keys that type nothing and their sequences: the final byte of "CSI 1 ; m X" (arrows,
// Home, End, F1 to F4 as xterm sends them with modifiers), or the number of "CSI N ~".
struct KeySequence {
  std::uint16_t virtual_key;
  char final;
  int number;
};
constexpr KeySequence key_sequences[] = {
    {0x26, 'A', 0},  {0x28, 'B', 0},  {0x27, 'C', 0},  {0x25, 'D', 0},  {0x24, 'H', 0},
    {0x23, 'F', 0},  {0x2D, '~', 2},  {0x2E, '~', 3},  {0x21, '~', 5},  {0x22, '~', 6},
    {0x70, 'P', 0},  {0x71, 'Q', 0},  {0x72, 'R', 0},  {0x73, 'S', 0},  {0x74, '~', 15},
    {0x75, '~', 17}, {0x76, '~', 18}, {0x77, '~', 19}, {0x78, '~', 20}, {0x79, '~', 21},
    {0x7A, '~', 23}, {0x7B, '~', 24},
};

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
int modifierParameter(std::uint32_t modifiers) {
  int parameter = 1;
  if ((modifiers & console_shift) != 0) parameter += 1;
  if ((modifiers & (console_left_alt | console_right_alt)) != 0) parameter += 2;
  if ((modifiers & (console_left_ctrl | console_right_ctrl)) != 0) parameter += 4;
  return parameter;
}

std::string sequence(const KeySequence& key, std::uint32_t modifiers) {
  const int parameter = modifierParameter(modifiers);
  const bool f1_to_f4 = key.final >= 'P' && key.final <= 'S';
  // Appended piece by piece: GCC 12 warns of an overlap, wrongly, in a chain of string +.
  std::string out = f1_to_f4 && parameter == 1 ? "\x1bO" : "\x1b[";
  if (key.final == '~') {
    out += std::to_string(key.number);
    if (parameter > 1) out += ';';
  } else if (parameter > 1) {
    out += "1;";
  }
  if (parameter > 1) out += std::to_string(parameter);
  out += key.final;
  return out;
}

}  // namespace

void ConsoleKeyBytes::add(const ConsoleKey& key, std::string& out) {
  if (!key.down) return;
  std::string bytes;
  if (key.character != 0) {
    const char16_t unit = key.character;
    if (unit >= 0xD800 && unit < 0xDC00) {
      high_surrogate_ = unit;
      return;
    }
    char32_t code = unit;
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (high_surrogate_ == 0) return;  // a low half alone is no character
      code = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    high_surrogate_ = 0;
    // Alt with a key typed (not AltGr, which is Ctrl and Alt) as the terminal's meta prefix;
    // characters the console made up of a sequence (virtual key 0) carry theirs already.
    const bool alt = (key.modifiers & (console_left_alt | console_right_alt)) != 0;
    const bool ctrl = (key.modifiers & (console_left_ctrl | console_right_ctrl)) != 0;
    if (alt && !ctrl && key.virtual_key != 0) bytes += '\x1b';
    appendUtf8(bytes, code);
  } else if (key.virtual_key == vk_escape) {
    bytes = "\x1b";
  } else if (key.virtual_key >= 0x21 && key.virtual_key <= vk_f12) {
    for (const KeySequence& known : key_sequences) {
      if (known.virtual_key == key.virtual_key) bytes = sequence(known, key.modifiers);
    }
  }
  for (int k = 0; k < key.repeat; ++k) out += bytes;
}

}  // namespace zkv
