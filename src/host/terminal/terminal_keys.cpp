// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_keys.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zkv {

namespace {

HostKeyEvent hostKey(HostKey key) {
  HostKeyEvent down;
  down.key = key;
  return down;
}

// A printable character as the key that types it: capitals are Shift and the letter; other
// shifted characters stand as themselves, which the key table passes through.
HostKeyEvent typed(char c) {
  HostKeyEvent down;
  down.key = HostKey::character;
  if (c >= 'A' && c <= 'Z') {
    down.character = static_cast<char>(c - 'A' + 'a');
    down.shift = true;
  } else {
    down.character = c;
  }
  return down;
}

// A control byte: Enter, Tab, Backspace, Esc, or Ctrl with a letter.
HostKeyEvent control(unsigned char byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return hostKey(HostKey::enter);
    case '\t':
      return hostKey(HostKey::tab);
    case 0x08:
    case 0x7F:
      return hostKey(HostKey::backspace);
    case 0x1B:
      return hostKey(HostKey::escape);
    default:
      break;
  }
  if (byte >= 1 && byte <= 26) {
    HostKeyEvent down = typed(static_cast<char>('a' + byte - 1));
    down.ctrl = true;
    return down;
  }
  return hostKey(HostKey::other);
}

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
void applyModifiers(HostKeyEvent& down, int modifiers) {
  if (modifiers < 2) return;
  const int bits = modifiers - 1;
  down.shift = (bits & 1) != 0;
  down.alt = (bits & 2) != 0;
  down.ctrl = (bits & 4) != 0;
}

// The key of a CSI sequence's final byte, or of "ESC [ N ~".
HostKey csiKey(char final, int number) {
  switch (final) {
    case 'A':
      return HostKey::up;
    case 'B':
      return HostKey::down;
    case 'C':
      return HostKey::right;
    case 'D':
      return HostKey::left;
    case 'H':
      return HostKey::home;
    case 'F':
      return HostKey::end;
    case 'P':
      return HostKey::f1;
    case 'Q':
      return HostKey::f2;
    case 'R':
      return HostKey::f3;
    case 'S':
      return HostKey::f4;
    case '~':
      break;
    default:
      return HostKey::other;
  }
  switch (number) {
    case 1:
    case 7:
      return HostKey::home;
    case 2:
      return HostKey::insert;
    case 3:
      return HostKey::delete_key;
    case 4:
    case 8:
      return HostKey::end;
    case 5:
      return HostKey::page_up;
    case 6:
      return HostKey::page_down;
    case 11:
      return HostKey::f1;
    case 12:
      return HostKey::f2;
    case 13:
      return HostKey::f3;
    case 14:
      return HostKey::f4;
    case 15:
      return HostKey::f5;
    case 17:
      return HostKey::f6;
    case 18:
      return HostKey::f7;
    case 19:
      return HostKey::f8;
    case 20:
      return HostKey::f9;
    case 21:
      return HostKey::f10;
    case 23:
      return HostKey::f11;
    case 24:
      return HostKey::f12;
    default:
      return HostKey::other;
  }
}

// Reads "ESC [ params final" or "ESC O final" starting after the ESC; returns the key and moves
// `at` past the sequence.
HostKeyEvent escapeSequence(std::string_view bytes, std::size_t& at) {
  const char introducer = bytes[at];
  ++at;
  std::vector<int> params{0};
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c >= '0' && c <= '9') {
      if (params.back() < 1000) params.back() = params.back() * 10 + (c - '0');
    } else if (c == ';') {
      params.push_back(0);
    } else if (c >= 0x40 && c <= 0x7E) {
      ++at;
      // "ESC O" carries no number; "ESC [ 1 ; m X" carries the modifiers second.
      HostKeyEvent down = hostKey(csiKey(c, introducer == 'O' ? 0 : params[0]));
      if (params.size() > 1) applyModifiers(down, params[1]);
      return down;
    } else if (c < 0x20 || c > 0x3F) {
      break;  // not a sequence after all
    }
    ++at;
  }
  return hostKey(HostKey::other);
}

// The length of the UTF-8 sequence that starts with `lead`, at least 1.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::vector<HostKeyEvent> terminalKeys(std::string_view bytes) {
  std::vector<HostKeyEvent> keys;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1B && at + 1 < bytes.size()) {
      const char next = bytes[at + 1];
      at += 1;
      if (next == '[' || next == 'O') {
        keys.push_back(escapeSequence(bytes, at));
      } else {
        // Esc and a key: the terminal's way of sending Alt with that key.
        HostKeyEvent down =
            next >= 0x20 && next < 0x7F ? typed(next) : control(static_cast<unsigned char>(next));
        down.alt = true;
        keys.push_back(down);
        ++at;
      }
    } else if (byte < 0x20 || byte == 0x7F) {
      keys.push_back(control(byte));
      ++at;
    } else if (byte < 0x7F) {
      keys.push_back(typed(static_cast<char>(byte)));
      ++at;
    } else {
      keys.push_back(hostKey(HostKey::other));
      at += utf8Length(byte);
    }
  }
  return keys;
}

}  // namespace zkv
