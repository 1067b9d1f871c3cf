// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's key events in the terms of the window's key table (host/key_mapping.h).
#pragma once

#include <SDL.h>

#include "host/input/key_mapping.h"

namespace zkv {

// The key that went down (or up), its modifiers and whether it is a repeat. Called by the
// realtime host for every SDL_KEYDOWN and SDL_KEYUP; a switch.
HostKeyEvent toKeyDown(const SDL_KeyboardEvent& event);

}  // namespace zkv
