// Frames as PNG files: 320x200, indexed colour with the four CGA colours, 5:6 pixel shape.
#pragma once

#include <string>

#include "machine/screen.h"

namespace zkv {

// Writes the screen to path (replacing it). Throws std::runtime_error with one line on failure.
// Called for --frames and for the window's screenshots.
void writePng(const std::string& path, const Screen& screen);

}  // namespace zkv
