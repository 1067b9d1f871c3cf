// SPDX-License-Identifier: GPL-2.0-or-later
// The words on the picture: the text cells of a frame read back against the machine's font, so
// that a host can give a screen reader what the show has typed and scrolled. Pure.
#pragma once

#include <string>

#include "machine/screen.h"

namespace zkv {

// The 25 text rows of `pixels`, each 40 characters and a line end: a cell that holds exactly
// one glyph of the font (colour 3 on 0, as printText draws it) gives its character, any other
// cell (blank, a figure, a glyph drawn over) a space. Called by the page a few times a second;
// about 64000 pixel reads.
std::string screenText(const Screen::Pixels& pixels);

}  // namespace zkv
