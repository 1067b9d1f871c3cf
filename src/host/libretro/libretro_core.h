// SPDX-License-Identifier: GPL-2.0-or-later
// The show as a libretro core: one show from its start (no game to load), one frame per
// retro_run with the sound that the frame's emulation made final, the frontend's keys typed
// into the show as the window types them, and saved states through the show's state as bytes.
// libretro_api.cpp holds the C entry points and hands each call on to the one core loaded.
#pragma once

#include <libretro.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/libretro/stepped_show.h"

namespace zkv {

// The frontend's callbacks, as it hands them over, before retro_init and after it.
struct FrontendCallbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video_refresh = nullptr;
  retro_audio_sample_batch_t audio_sample_batch = nullptr;
  retro_input_poll_t input_poll = nullptr;
};

class LibretroCore {
 public:
  // The bytes retro_serialize_size reports, the same all session long (rewind and run-ahead
  // allocate their buffers once). A state takes about 6.5 KB; the most it can take is a screen
  // of noise (32 KB as the state stores pixels) and the keys typed since the last scene start
  // (at most about 32 s before, about 30 bytes a key), so this leaves room for thousands.
  static constexpr std::size_t state_buffer_bytes = 128 * 1024;

  // The callbacks may be set or replaced while the core lives (RetroArch sets some after
  // retro_init), so the core reads them where the entry points keep them.
  explicit LibretroCore(const FrontendCallbacks& frontend);

  // The core's options (the speaker filter), declared as early as the frontend asks them to be.
  // Called by retro_set_environment.
  static void declareOptions(retro_environment_t environment);

  // retro_load_game with no game: the options read, the keyboard callback set, the show made.
  bool load(retro_keyboard_event_t on_key);
  // retro_unload_game: the show's thread ended.
  void unload() { show_.reset(); }
  // retro_reset: the show from its start again, with the options as they are now.
  void reset();
  // retro_run: input polled, the show advanced one frame, its picture and sound handed over.
  void run();
  // retro_keyboard_event: a key the frontend saw going down or up.
  void keyEvent(bool down, unsigned keycode, std::uint16_t modifiers);
  // retro_serialize and retro_unserialize, into and from a frontend's buffer of any size at
  // least state_buffer_bytes; false (and a line in the frontend's log) when it cannot be done.
  bool serialize(void* data, std::size_t size);
  bool unserialize(const void* data, std::size_t size);

 private:
  // One line in the frontend's log (stderr for a frontend without one).
  void log(retro_log_level level, const std::string& line) const;
  // The speaker filter as the core option has it now.
  bool speakerFilterOption() const;
  void present();

  const FrontendCallbacks& frontend_;
  retro_log_printf_t log_ = nullptr;
  ShowPlan plan_;
  std::optional<SteppedShow> show_;
  std::optional<std::string> loaded_;  // the state the show was loaded from, if any
  KeyRouter router_;
  std::vector<KeyPress> typed_;  // since the last frame
  std::vector<std::uint32_t> picture_;
  std::vector<std::int16_t> stereo_;
  bool shutdown_asked_ = false;
};

}  // namespace zkv
