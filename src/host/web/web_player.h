// SPDX-License-Identifier: GPL-2.0-or-later
// The page's player: the rules every face shares, the move it last took, and the text the C
// functions hand out (valid until the next call).
#pragma once

#include <string>

#include "host/player/player.h"
#include "host/web/web_limits.h"

namespace zkv {

struct WebPlayer {
  Player rules{web_max_cycle + 1};
  Player::Move move;
  std::string text;
};

}  // namespace zkv
