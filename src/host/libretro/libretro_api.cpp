// SPDX-License-Identifier: GPL-2.0-or-later
// The core's C entry points, as libretro.h declares them. libretro's interface has no handle:
// the frontend loads the library, hands over its callbacks and calls these functions, so the
// callbacks and the one core loaded live here, the only state of the library. No exception
// leaves through the C interface: a failure is logged and ends the show as a shutdown.
#include <libretro.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>

#include "host/libretro/libretro_core.h"
#include "machine/timing.h"

namespace {

zkv::FrontendCallbacks frontend;
std::optional<zkv::LibretroCore> core;

// A failure inside the core: told on stderr (the frontend's log may be gone with the core), and
// the show ends as at a shutdown.
void failed(const std::exception& e) {
  std::fprintf(stderr, "zuklombvrant: %s\n", e.what());
  frontend.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
}

// Runs `action` on the loaded core, if any; with no core, or after a failure, a call that
// answers answers false.
template <class Action>
auto onCore(Action action) {
  using Result = std::invoke_result_t<Action, zkv::LibretroCore&>;
  if (!core) return Result();
  try {
    return action(*core);
  } catch (const std::exception& e) {
    failed(e);
    return Result();
  }
}

void keyboardEvent(bool down, unsigned keycode, std::uint32_t, std::uint16_t modifiers) {
  onCore([&](zkv::LibretroCore& c) { c.keyEvent(down, keycode, modifiers); });
}

}  // namespace

RETRO_API void retro_set_environment(retro_environment_t environment) {
  frontend.environment = environment;
  bool no_game = true;
  environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
  zkv::LibretroCore::declareOptions(environment);
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t refresh) {
  frontend.video_refresh = refresh;
}
// The sound goes as a batch per frame.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch) {
  frontend.audio_sample_batch = batch;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t poll) {
  frontend.input_poll = poll;
}
// The show reads the keyboard only (retro_keyboard_event), no joypad.
RETRO_API void retro_set_input_state(retro_input_state_t) {}

RETRO_API void retro_init() {
  core.emplace(frontend);
}
RETRO_API void retro_deinit() {
  core.reset();
}
RETRO_API unsigned retro_api_version() {
  return RETRO_API_VERSION;
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  *info = retro_system_info{};
  info->library_name = "ZU KLOMB VRANT";
  info->library_version = ZKV_VERSION;
  info->valid_extensions = "";
  info->need_fullpath = false;
  info->block_extract = true;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = retro_system_av_info{};
  info->geometry.base_width = info->geometry.max_width = zkv::screen_width;
  info->geometry.base_height = info->geometry.max_height = zkv::screen_height;
  // The screen's 320x200 fill a 4:3 monitor: its pixels are 5:6.
  info->geometry.aspect_ratio = 4.0F / 3.0F;
  info->timing.fps = zkv::show_frame_rate_hz;
  info->timing.sample_rate = zkv::sample_rate_hz;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset() {
  onCore([](zkv::LibretroCore& c) { c.reset(); });
}

RETRO_API void retro_run() {
  onCore([](zkv::LibretroCore& c) { c.run(); });
}

RETRO_API std::size_t retro_serialize_size() {
  return zkv::LibretroCore::state_buffer_bytes;
}
RETRO_API bool retro_serialize(void* data, std::size_t size) {
  return onCore([&](zkv::LibretroCore& c) { return c.serialize(data, size); });
}
RETRO_API bool retro_unserialize(const void* data, std::size_t size) {
  return onCore([&](zkv::LibretroCore& c) { return c.unserialize(data, size); });
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

// No game: the show is all there is.
RETRO_API bool retro_load_game(const retro_game_info*) {
  return onCore([](zkv::LibretroCore& c) { return c.load(keyboardEvent); });
}
RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, std::size_t) {
  return false;
}
RETRO_API void retro_unload_game() {
  onCore([](zkv::LibretroCore& c) { c.unload(); });
}
RETRO_API unsigned retro_get_region() {
  return RETRO_REGION_NTSC;
}
RETRO_API void* retro_get_memory_data(unsigned) {
  return nullptr;
}
RETRO_API std::size_t retro_get_memory_size(unsigned) {
  return 0;
}
