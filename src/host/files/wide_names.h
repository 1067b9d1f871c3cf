// SPDX-License-Identifier: GPL-2.0-or-later
// Names on Windows: UTF-8 in the program, wide characters at every call to Windows.
#pragma once

#include <filesystem>
#include <string>

namespace zkv {

// The path named by UTF-8 text.
inline std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

// A path's name as UTF-8 text (C++20 gives it as char8_t).
inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace zkv
