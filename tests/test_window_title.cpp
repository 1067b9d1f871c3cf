// SPDX-License-Identifier: GPL-2.0-or-later
// The window's title as X's old-style clients read it: Latin-1 where it fits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/window/x11_title.h"

namespace zkv {
namespace {

TEST(WindowTitle, IsLatin1WhereEveryCharacterHasAByteThere) {
  struct Case {
    const char* utf8;
    std::optional<std::string> latin1;
  };
  const Case cases[] = {
      {"ZU KLOMB VRANT", "ZU KLOMB VRANT"},
      {"ZU KLOMB VRANT \xC2\xB7 crowd", "ZU KLOMB VRANT \xB7 crowd"},
      {"caf\xC3\xA9 \xC3\xBF", "caf\xE9 \xFF"},
      {"", ""},
      {"\xE2\x80\xA6", std::nullopt},  // U+2026: none in Latin-1, so COMPOUND_TEXT
      {"\xC4\x80", std::nullopt},      // U+0100, the first past Latin-1
      {"\xC3", std::nullopt},          // cut short
      {"\xC3(", std::nullopt},         // no continuation byte
      {"\xB7", std::nullopt},          // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(latin1FromUtf8(c.utf8), c.latin1) << c.utf8;
}

}  // namespace
}  // namespace zkv
