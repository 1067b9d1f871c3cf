// SPDX-License-Identifier: GPL-2.0-or-later
// A key as a libretro frontend reports it (its RETROK_ code and RETROKMOD_ modifiers), as the
// faces' key router takes it.
#pragma once

#include <cstdint>

#include "host/input/key_mapping.h"

namespace zkv {

// The host key of a frontend's key event. Called by the core's keyboard callback.
HostKeyEvent hostKeyEvent(unsigned retro_keycode, std::uint16_t retro_modifiers);

}  // namespace zkv
