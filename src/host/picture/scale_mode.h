// SPDX-License-Identifier: GPL-2.0-or-later
// --scale: how a window scales the picture: crisp at any size, or whole multiples only.
#pragma once

namespace zkv {

enum class ScaleMode { sharp, integer };

}  // namespace zkv
