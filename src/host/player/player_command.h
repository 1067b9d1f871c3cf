// SPDX-License-Identifier: GPL-2.0-or-later
// What a viewer can ask of a running show besides typing into it: the player's controls, the
// same for every host (the window maps its host keys onto them).
#pragma once

namespace zkv {

enum class PlayerCommand {
  pause,             // pause or resume
  step_frame,        // while paused: on by one frame (pauses first if running)
  step_back,         // while paused: back by one frame (pauses first if running)
  back_short,        // back 10 s
  forward_short,     // forward 10 s
  back_long,         // back 1 min
  forward_long,      // forward 1 min
  next_scene,        // to the start of the next scene
  previous_scene,    // to the start of this scene, or of the one before within its first 2 s
  restart,           // to the very beginning
  fast_forward_on,   // fast-forward while a key is held
  fast_forward_off,  // the held key went up
  slower,            // one speed step down: 4x, 2x, 1x, 1/2x
  faster,            // one speed step up
  mute,              // mute or unmute the sound
  volume_up,         // the volume up by 10%
  volume_down,       // the volume down by 10%
};

}  // namespace zkv
