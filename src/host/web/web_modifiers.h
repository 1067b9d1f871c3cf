// SPDX-License-Identifier: GPL-2.0-or-later
// The modifier bits the page hands with each key (zkv_key_down, zkv_key_up).
#pragma once

namespace zkv {

inline constexpr int web_modifier_shift = 1;
inline constexpr int web_modifier_ctrl = 2;
inline constexpr int web_modifier_alt = 4;
inline constexpr int web_modifier_caps_lock = 8;
inline constexpr int web_modifier_repeat = 16;

}  // namespace zkv
