// SPDX-License-Identifier: GPL-2.0-or-later
// What each service call and poll point costs in emulated time: the speed of the reference
// machine. Every cost the show pays comes from this one table.
//
// The values are not measured from a machine: they were tuned, from round starting figures,
// until the show keeps every pacing target it has on the reference machine, on the first pass
// and on the second (where the scroller's parity flips): a crowd figure costs one or two frames;
// grow passes 1-25 run as fast as the drawing goes and passes 26-50 one a frame; each typeDelay
// is 9 or 10 frames; the runner makes one step a frame and the swarm one every two frames;
// scrollInterlude lasts about 30 frames; the music handler always queues in time. Whatever the
// show does between two frame waits must cost more than the retrace (1216 cycles) and less than
// a frame less the largest music handler call. Two of those pull against each other: an empty
// swarm step must outlast the retrace, while the runner's last rnd and floorValue plus a
// scroller print must not, which needs 10 * poll_point + poll_key > rnd_call + maths_call. Hence
// poll_point 24 (from 12), rnd_call 30 (from 60), maths_call 150 (from 300) and print_char 10
// (from 20). tests/test_show_pass.cpp checks every target on both passes.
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
