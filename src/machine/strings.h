// SPDX-License-Identifier: GPL-2.0-or-later
// The show's string operations: byte strings with positions counted from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zkv {

// The characters from position start (1 or more) on, at most count of them; empty when start
// lies beyond the end. Used by the typewriter and the scroller.
inline std::string substring(std::string_view text, int start, int count) {
  if (start < 1 || count <= 0 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

// The number of characters, as the 16-bit length the show works with.
inline std::int16_t length(std::string_view text) {
  return static_cast<std::int16_t>(text.size());
}

// The one-character string of a code 0 to 255.
inline std::string characterFromCode(int code) {
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

}  // namespace zkv
