// SPDX-License-Identifier: GPL-2.0-or-later
// The window's title in X's old-style property as its clients read it. SDL writes WM_NAME as
// STRING with the title's UTF-8 bytes in it, which such a client shows as Latin-1 ("Â·" for
// "·"); _NET_WM_NAME, in UTF-8, SDL writes right.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>
#include <string_view>

namespace zkv {

// `utf8` in Latin-1, if every character has a byte there (a malformed sequence has none).
// Pure; called by setX11Title.
std::optional<std::string> latin1FromUtf8(std::string_view utf8);

// Writes WM_NAME again after SDL_SetWindowTitle: as STRING in Latin-1 where the title fits it,
// else as COMPOUND_TEXT. Nothing on other video drivers. Called by SdlWindow::setTitle.
void setX11Title(SDL_Window* window, const std::string& utf8);

}  // namespace zkv
