// SPDX-License-Identifier: GPL-2.0-or-later
// The window's icon: the installed SVG (share/zuklombvrant.svg), rendered to 64x64 at build
// time and built into the program, so that the desktop shows it in the task bar (_NET_WM_ICON).
#pragma once

#include <SDL.h>

namespace zkv {

// Sets the icon; quietly does nothing should it not decode. Called once by SdlWindow.
void setWindowIcon(SDL_Window* window);

}  // namespace zkv
