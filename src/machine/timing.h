// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated machine's time base: everything counts whole cycles of the PC timer clock.
#pragma once

#include <cstdint>

namespace zkv {

using Cycle = std::uint64_t;

inline constexpr Cycle timer_hz = 1193182;
// The timer's input clock as the music player divides it for a note's divisor (two below
// timer_hz, as the player's arithmetic has it), and so the length of each tone's period.
inline constexpr std::uint64_t divisor_clock_hz = 1193180;
// 912 x 262 dots of 14.31818 MHz, divided by 12: one displayed frame.
inline constexpr Cycle frame_cycles = 19912;
// The show's frame rate: 1193182 / 19912 = 59.92 Hz.
inline constexpr double show_frame_rate_hz =
    static_cast<double>(timer_hz) / static_cast<double>(frame_cycles);
// 16 scan lines of vertical retrace at the start of every frame.
inline constexpr Cycle retrace_cycles = 1216;
// The music player's tick and the 18.2 Hz system clock.
inline constexpr Cycle music_tick_cycles = 2048;
inline constexpr Cycle clock_tick_cycles = 65536;

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;

inline constexpr int sample_rate_hz = 48000;

// The cycle at which an emulated time in seconds falls: round(seconds * timer_hz).
Cycle cycleAtSeconds(double seconds);

// The first speaker sample standing at or after `cycle` (sample n stands at cycle
// n * timer_hz / 48000), in whole seconds and the rest, so that no product overflows.
constexpr std::uint64_t firstSampleAtOrAfter(Cycle cycle) {
  return cycle / timer_hz * sample_rate_hz +
         (cycle % timer_hz * sample_rate_hz + timer_hz - 1) / timer_hz;
}

// The cycle at which the first display frame at or after `cycle` starts.
constexpr Cycle frameStartAtOrAfter(Cycle cycle) {
  return (cycle + frame_cycles - 1) / frame_cycles * frame_cycles;
}

}  // namespace zkv
