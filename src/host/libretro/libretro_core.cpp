// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/libretro/libretro_core.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/libretro/libretro_keys.h"
#include "host/libretro/state_buffer.h"
#include "machine/palette.h"
#include "machine/timing.h"

namespace zkv {

namespace {

constexpr const char* filter_option = "zuklombvrant_speaker_filter";

std::uint32_t xrgbOf(const Rgb& c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

}  // namespace

LibretroCore::LibretroCore(const FrontendCallbacks& frontend)
    : frontend_(frontend), picture_(screen_width * screen_height, 0) {
  retro_log_callback logging{};
  if (frontend_.environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) log_ = logging.log;
}

void LibretroCore::declareOptions(retro_environment_t environment) {
  // The speaker filter: read when the show starts (a loaded state keeps the filter it was
  // saved with, since the speaker's state holds it).
  static const retro_variable variables[] = {
      {filter_option, "Speaker filter (from the next restart); on|off"},
      {nullptr, nullptr},
  };
  environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
}

bool LibretroCore::load(retro_keyboard_event_t on_key) {
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!frontend_.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    log(RETRO_LOG_ERROR, "the frontend cannot show XRGB8888 pictures");
    return false;
  }
  // A state is the machine's numbers as this machine stores them, and it can be saved only
  // once the first frame has run.
  std::uint64_t quirks =
      RETRO_SERIALIZATION_QUIRK_ENDIAN_DEPENDENT | RETRO_SERIALIZATION_QUIRK_MUST_INITIALIZE;
  frontend_.environment(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks);
  retro_keyboard_callback keyboard{on_key};
  frontend_.environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
  reset();
  return true;
}

void LibretroCore::reset() {
  show_.reset();
  plan_ = ShowPlan{};
  plan_.speaker_filter = speakerFilterOption();
  show_.emplace(plan_, std::nullopt);
  loaded_.reset();
  typed_.clear();
  shutdown_asked_ = false;
}

bool LibretroCore::speakerFilterOption() const {
  retro_variable variable{filter_option, nullptr};
  if (!frontend_.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) ||
      variable.value == nullptr) {
    return true;
  }
  return std::string_view(variable.value) != "off";
}

void LibretroCore::run() {
  frontend_.input_poll();
  if (!show_) return;
  const std::vector<KeyPress> keys = std::move(typed_);
  typed_.clear();
  if (!show_->advance(keys) && !shutdown_asked_) {
    // The show has ended (Ctrl+C): the frontend closes the core; until it does, the last
    // frame stays on show.
    shutdown_asked_ = true;
    frontend_.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
  }
  present();
}

void LibretroCore::present() {
  const auto& pixels = show_->pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) picture_[i] = xrgbOf(cga_palette[pixels[i] & 3]);
  frontend_.video_refresh(picture_.data(), screen_width, screen_height,
                          screen_width * sizeof(std::uint32_t));
  // The speaker's one channel on both.
  const auto& samples = show_->samples();
  stereo_.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) stereo_[2 * i] = stereo_[2 * i + 1] = samples[i];
  // A frontend may take fewer frames than given in one call.
  std::size_t done = 0;
  while (done < samples.size()) {
    const std::size_t taken =
        frontend_.audio_sample_batch(stereo_.data() + 2 * done, samples.size() - done);
    if (taken == 0) break;
    done += taken;
  }
}

void LibretroCore::keyEvent(bool down, unsigned keycode, std::uint16_t modifiers) {
  const HostKeyEvent key = hostKeyEvent(keycode, modifiers);
  // The show's keys only: the player's keys and the window's own are the frontend's business.
  const KeyRouter::Routed routed = down ? router_.keyDown(key) : router_.keyUp(key);
  typed_.insert(typed_.end(), routed.show_keys.begin(), routed.show_keys.end());
}

bool LibretroCore::serialize(void* data, std::size_t size) {
  if (!show_) return false;
  // A state loaded and not yet run on is that state still.
  const std::optional<std::string> state = show_->frame() ? show_->state() : loaded_;
  if (!state) return false;  // before the first frame, or after the show's end
  if (!writeStateBuffer(*state, data, size)) {
    log(RETRO_LOG_ERROR, "the state (" + std::to_string(state->size()) +
                             " bytes) does not fit the frontend's buffer of " +
                             std::to_string(size) + " bytes");
    return false;
  }
  return true;
}

bool LibretroCore::unserialize(const void* data, std::size_t size) {
  if (!show_) return false;  // no show loaded
  try {
    const std::string_view bytes = readStateBuffer(data, size);
    ShowState state = decodeShowState(bytes);
    show_.reset();
    show_.emplace(plan_, std::move(state));
    loaded_ = std::string(bytes);
    typed_.clear();
    shutdown_asked_ = false;
    return true;
  } catch (const StateFormatError& e) {
    log(RETRO_LOG_ERROR, std::string("cannot load the state: ") + e.what());
    return false;
  }
}

void LibretroCore::log(retro_log_level level, const std::string& line) const {
  if (log_ != nullptr) {
    log_(level, "[zuklombvrant] %s\n", line.c_str());
  } else {
    std::fprintf(stderr, "zuklombvrant: %s\n", line.c_str());
  }
}

}  // namespace zkv
