// SPDX-License-Identifier: GPL-2.0-or-later
// F12 in the window: the frame on show as a PNG (as --frames writes them) under a name that
// clashes with no file already there.
#pragma once

#include <cstdint>
#include <string>

#include "machine/screen.h"

namespace zkv {

// Writes screen to dir/zuklombvrant-NNNNNN.png (NNNNNN the frame number), or to the first of
// zuklombvrant-NNNNNN-2.png, -3, ... that does not exist yet; returns its path. Throws
// std::runtime_error with one line on failure. Called by the realtime host on F12.
std::string saveScreenshot(const Screen& screen, std::uint64_t frame, const std::string& dir);

}  // namespace zkv
