// Frames as PNG files: 320x200, indexed colour with the four CGA colours, 5:6 pixel shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/screen.h"

namespace zkv {

// Writes the screen to path (replacing it). Throws std::runtime_error with one line on failure.
// Called for the window's screenshots.
void writePng(const std::string& path, const Screen& screen);

// Writes bytes encoded by encodePng to path (replacing it); on failure removes what it wrote
// and throws std::runtime_error with one line naming report_path. Called by writePng and by
// --frames' workers (any thread).
void writePngBytes(const std::string& path, const std::vector<std::uint8_t>& png,
                   const std::string& report_path);

}  // namespace zkv
