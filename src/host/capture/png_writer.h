// Frames as PNG files: 320x200, indexed colour with the four CGA colours, 5:6 pixel shape.
#pragma once

#include "host/capture/output_file.h"
#include "machine/screen.h"

namespace zkv {

// Writes the screen as a PNG into file (still to be finished and committed by the caller).
// Throws std::runtime_error with one line on failure. Called for --frames and for the window's
// screenshots.
void writePng(OutputFile& file, const Screen& screen);

}  // namespace zkv
