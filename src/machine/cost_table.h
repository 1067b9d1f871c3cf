// What each service call and poll point costs in emulated time: the speed of the reference
// machine. Every cost the show pays comes from this one table.
#pragma once

#include "machine/timing.h"

namespace zkv {

struct CostTable {
  Cycle poll_point = 24;           // one poll point; a caller's and a callee's both count
  Cycle poll_key = 50;             // pollKey, whether or not a key is waiting
  Cycle draw_call = 250;           // drawLine, drawCircle, fillBox: setting up the call
  Cycle draw_point = 2;            // each on-screen point a line or circle plots, repeats included
  Cycle box_pixels_per_cycle = 4;  // a box fills four pixels per cycle
  Cycle print_call = 100;          // printText: setting up the call
  Cycle print_char = 10;           // printText: each character drawn
  Cycle set_cursor = 50;           // setCursor
  Cycle clear_screen = 4000;       // clearScreen rewrites all 16000 bytes
  Cycle maths_call = 150;          // sine, cosine or floorValue (a software float routine)
  Cycle rnd_call = 30;             // rnd
  Cycle play_music_call = 200;     // playMusic: setting up the call
  Cycle play_music_note = 100;     // playMusic: each note or rest parsed
};

// The reference machine's costs; tests may run the show on other tables.
inline constexpr CostTable reference_costs{};

}  // namespace zkv
