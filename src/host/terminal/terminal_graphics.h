// SPDX-License-Identifier: GPL-2.0-or-later
// How the terminal player draws: as the terminal's own detection finds, or forced
// (--terminal-graphics).
#pragma once

namespace zkv {

// blocks: symbols from the basic block elements only (the Linux console's, code page 437's).
enum class TerminalGraphics { automatic, symbols, blocks, sixel, kitty, iterm };

}  // namespace zkv
