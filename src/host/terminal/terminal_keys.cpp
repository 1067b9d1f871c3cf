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
// `at` past the sequence. A sequence that the bytes end inside is no key, and `at` stays on its
// ESC with `cut_short` set.
HostKeyEvent escapeSequence(std::string_view bytes, std::size_t& at, bool& cut_short) {
  const std::size_t escape = at - 1;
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
      if (at == escape + 2) {
        // Nothing of a sequence follows (another Esc, a control byte): Alt and the introducer.
        HostKeyEvent down = typed(introducer);
        down.alt = true;
        return down;
      }
      break;  // not a sequence after all
    }
    ++at;
  }
  if (at >= bytes.size()) {
    cut_short = true;
    at = escape;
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

// A key of 8-bit meta: Alt sets the byte's high bit (xterm's default, eightBitInput), which a
// UTF-8 terminal then sends as the character U+0080..U+00FF. Only the player's keys are read
// that way: the same characters are also Latin-1 letters typed on other keyboards, which are no
// key of the show's.
HostKeyEvent metaKey(unsigned char low) {
  HostKeyEvent down = low >= 0x20 && low < 0x7F ? typed(static_cast<char>(low)) : control(low);
  down.alt = true;
  return playerCommandFor(down) ? down : hostKey(HostKey::other);
}

bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The terminal's answer to a status report request (see TerminalKeyReader::status_request).
constexpr std::string_view status_answer = "\x1b[0n";

// The keys of `bytes`; with `final` false, a sequence the bytes end inside (an escape, a
// sequence cut short, part of a character) is left unread, and its length returned.
std::size_t readKeys(std::string_view bytes, bool final, std::vector<HostKeyEvent>& keys,
                     int& status_answers) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1B && at + 1 < bytes.size()) {
      const char next = bytes[at + 1];
      if (bytes.substr(at, status_answer.size()) == status_answer) {
        ++status_answers;
        at += status_answer.size();
        continue;
      }
      at += 1;
      if (next == '[' || next == 'O') {
        bool cut_short = false;
        const HostKeyEvent down = escapeSequence(bytes, at, cut_short);
        if (cut_short && !final) return bytes.size() - at;
        if (cut_short) {
          // Nothing followed in time: "ESC [" alone is Alt+[ (and "ESC O" Alt+Shift+O); a
          // longer sequence cut short is no key.
          if (at + 2 == bytes.size()) {
            HostKeyEvent alt = typed(next);
            alt.alt = true;
            keys.push_back(alt);
          }
          return 0;
        }
        keys.push_back(down);
      } else {
        // Esc and a key: the terminal's way of sending Alt with that key.
        HostKeyEvent down =
            next >= 0x20 && next < 0x7F ? typed(next) : control(static_cast<unsigned char>(next));
        down.alt = true;
        keys.push_back(down);
        ++at;
      }
    } else if (byte == 0x1B && !final) {
      return 1;  // the start of a sequence, or the Esc key: what comes next tells
    } else if (byte < 0x20 || byte == 0x7F) {
      keys.push_back(control(byte));
      ++at;
    } else if (byte < 0x7F) {
      keys.push_back(typed(static_cast<char>(byte)));
      ++at;
    } else {
      const std::size_t length = utf8Length(byte);
      std::size_t whole = 1;
      while (whole < length && at + whole < bytes.size() && isContinuation(bytes[at + whole])) {
        ++whole;
      }
      if (whole < length && at + whole == bytes.size() && !final) return whole;
      if (length == 2 && whole == 2 && byte <= 0xC3) {
        // U+0080..U+00FF: 8-bit meta in a UTF-8 terminal.
        keys.push_back(metaKey(static_cast<unsigned char>(
            ((byte & 0x1F) << 6 | (static_cast<unsigned char>(bytes[at + 1]) & 0x3F)) & 0x7F)));
      } else if (whole < length || length == 1) {
        // A byte that starts no character: 8-bit meta where the locale is not UTF-8.
        keys.push_back(metaKey(byte & 0x7F));
        whole = 1;
      } else {
        keys.push_back(hostKey(HostKey::other));
      }
      at += whole;
    }
  }
  return 0;
}

}  // namespace

std::vector<HostKeyEvent> terminalKeys(std::string_view bytes) {
  std::vector<HostKeyEvent> keys;
  int status_answers = 0;
  readKeys(bytes, true, keys, status_answers);
  return keys;
}

int TerminalKeyReader::takeStatusAnswers() {
  const int answers = status_answers_;
  status_answers_ = 0;
  return answers;
}

std::vector<HostKeyEvent> TerminalKeyReader::read(std::string_view bytes, std::int64_t now_ns) {
  std::vector<HostKeyEvent> keys;
  if (bytes.empty()) {
    // Nothing more came: what was held back is read as it stands.
    if (!held_.empty() && now_ns - held_since_ns_ >= wait_ns) {
      readKeys(held_, true, keys, status_answers_);
      held_.clear();
    }
    return keys;
  }
  held_ += bytes;
  const std::size_t rest = readKeys(held_, false, keys, status_answers_);
  held_.erase(0, held_.size() - rest);
  held_since_ns_ = now_ns;
  return keys;
}

}  // namespace zkv
