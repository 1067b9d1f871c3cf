// SPDX-License-Identifier: GPL-2.0-or-later
// Frames as PNG files: 320x200, indexed colour with the four CGA colours, 5:6 pixel shape.
#pragma once

#include <cstdint>
#include <vector>

#include "host/files/output_file.h"
#include "machine/screen.h"

namespace zkv {

// Writes bytes made by encodePng into file (still to be finished and committed by the caller).
// Throws std::runtime_error with one line naming the file on failure. Called by --frames'
// workers (any thread, each with a file of its own) and by writePng.
void writePngBytes(OutputFile& file, const std::vector<std::uint8_t>& png);

// Encodes the screen and writes it into file, as writePngBytes. Called for the window's
// screenshots.
void writePng(OutputFile& file, const Screen& screen);

}  // namespace zkv
