// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows console's key events as the bytes a terminal of the xterm family sends for the
// same keys, so that one key reader (terminal_keys.h) serves both. In its virtual terminal input
// mode (Windows 10) the console delivers most keys as such bytes already, one character an
// event; where it does not (older consoles, wine's), arrows, function keys and Esc come as
// virtual key codes alone, and Alt as a modifier. Pure, so that it is tested on any platform.
#pragma once

#include <cstdint>
#include <string>

namespace zkv {

// One KEY_EVENT_RECORD's fields, with the values of the Windows headers.
struct ConsoleKey {
  bool down = true;
  std::uint16_t virtual_key = 0;  // wVirtualKeyCode: 0 for a character the console made up
  char16_t character = 0;         // uChar.UnicodeChar: 0 for a key that types nothing
  std::uint32_t modifiers = 0;    // dwControlKeyState
  int repeat = 1;                 // wRepeatCount
};

// dwControlKeyState's bits.
inline constexpr std::uint32_t console_right_alt = 0x1;
inline constexpr std::uint32_t console_left_alt = 0x2;
inline constexpr std::uint32_t console_right_ctrl = 0x4;
inline constexpr std::uint32_t console_left_ctrl = 0x8;
inline constexpr std::uint32_t console_shift = 0x10;

// Console key events read into terminal bytes, with the half of a character that the next event
// completes (a UTF-16 surrogate pair comes as two).
class ConsoleKeyBytes {
 public:
  // The bytes for one event, appended to `out`; key-ups and keys that type nothing add none.
  // Called by the Windows terminal session for each key event it reads.
  void add(const ConsoleKey& key, std::string& out);

 private:
  char16_t high_surrogate_ = 0;
};

}  // namespace zkv
