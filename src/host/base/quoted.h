// SPDX-License-Identifier: GPL-2.0-or-later
// How a name the user typed appears in a message: quoted, with control and other unprintable
// bytes escaped, so that the message stays one line and no escape code reaches the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zkv {

// 'text' with every byte outside printable ASCII as \xNN. Called by the command line and by
// every output's error messages.
inline std::string quotedName(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out + "'";
}

}  // namespace zkv
