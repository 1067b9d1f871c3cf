// SPDX-License-Identifier: GPL-2.0-or-later
// A small libretro frontend for the tests: it loads the built core with dlopen, runs it with no
// game and keeps what each retro_run handed over (the picture as colour numbers, the sound),
// what the core asked of it (shutdown, the log) and what it declared (pixel format, no game).
#pragma once

#include <dlfcn.h>
#include <libretro.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/palette.h"
#include "machine/screen.h"

namespace zkv::test {

// Drives one loaded core through its C entry points and collects what it hands back through static
// callbacks. The constructor looks up the entry points, and start() then registers the callbacks
// and initialises the core. The test calls load_game itself before the first run(). During run()
// the callbacks reach this object through current_ and fill the Run that running_ points to, while
// environment requests and log lines go into members that outlast the frame. stop() undoes
// start(), so restart() gives a new instance without loading the library again.
class LibretroFrontend {
 public:
  // What one retro_run handed over.
  struct Run {
    Screen::Pixels pixels{};  // the colour numbers; 255 where a pixel is no palette colour
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
    int presents = 0;  // video_refresh calls
  };

  // Loads the core at `path` and initialises it (retro_set_environment, retro_init, the
  // callbacks). Only one frontend lives at a time: libretro's callbacks carry no context.
  explicit LibretroFrontend(const std::string& path, std::string speaker_filter = "on")
      : speaker_filter_(std::move(speaker_filter)) {
    // RTLD_NOW resolves the core's undefined functions here, so a missing one fails the load and
    // not a later frame.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    // Set before start(), because the core may call environment() while it is being registered or
    // initialised, and that callback dereferences current_.
    current_ = this;
    symbol(set_environment_, "retro_set_environment");
    symbol(init_, "retro_init");
    symbol(deinit_, "retro_deinit");
    symbol(set_video_, "retro_set_video_refresh");
    symbol(set_audio_batch_, "retro_set_audio_sample_batch");
    symbol(set_input_poll_, "retro_set_input_poll");
    symbol(load_game, "retro_load_game");
    symbol(unload_game, "retro_unload_game");
    symbol(run_, "retro_run");
    symbol(reset, "retro_reset");
    symbol(serialize_size, "retro_serialize_size");
    symbol(serialize_, "retro_serialize");
    symbol(unserialize_, "retro_unserialize");
    symbol(av_info_, "retro_get_system_av_info");
    start();
  }
  ~LibretroFrontend() {
    stop();
    // The library is closed only after stop(), whose calls still run code inside it.
    dlclose(handle_);
    current_ = nullptr;
  }
  LibretroFrontend(const LibretroFrontend&) = delete;
  LibretroFrontend& operator=(const LibretroFrontend&) = delete;

  // retro_unload_game and retro_deinit, then retro_init again and the callbacks: a fresh
  // instance of the core in the same library.
  void restart() {
    stop();
    start();
  }

  // The callbacks write into the local Run while run_() is on the stack; running_ is cleared
  // before returning so that no later callback writes to a dead object.
  Run run() {
    Run got;
    running_ = &got;
    run_();
    running_ = nullptr;
    return got;
  }
  // Runs `frames` frames keeping nothing of them (a benchmark's way to a depth).
  void runOn(std::uint64_t frames) {
    // running_ stays null here, so the video and audio callbacks drop their data.
    for (std::uint64_t k = 0; k < frames; ++k) run_();
  }
  // An empty vector means the core refused to save. The size is asked for at each save, and the
  // whole buffer is returned.
  std::vector<char> save() {
    std::vector<char> buffer(serialize_size());
    if (!serialize_(buffer.data(), buffer.size())) return {};
    return buffer;
  }
  bool load(const std::vector<char>& state) { return unserialize_(state.data(), state.size()); }
  // Does nothing until the core has registered its keyboard callback. The character argument is
  // passed as 0, so the core gets only the key code and modifiers.
  void key(bool down, unsigned keycode, std::uint16_t modifiers = 0) {
    if (keyboard_ != nullptr) keyboard_(down, keycode, 0, modifiers);
  }
  retro_system_av_info avInfo() {
    retro_system_av_info info{};
    av_info_(&info);
    return info;
  }

  bool (*load_game)(const retro_game_info*) = nullptr;
  void (*unload_game)() = nullptr;
  void (*reset)() = nullptr;
  std::size_t (*serialize_size)() = nullptr;

  bool no_game = false;
  int pixel_format = -1;
  bool shutdown_asked = false;
  bool keyboard_set() const { return keyboard_ != nullptr; }
  std::vector<std::string> log;

 private:
  template <class F>
  void symbol(F& f, const char* name) {
    // F is deduced from the member passed in, so the address is cast to that member's own function
    // type.
    f = reinterpret_cast<F>(dlsym(handle_, name));
    if (f == nullptr) throw std::runtime_error(std::string("the core lacks ") + name);
  }
  void start() {
    set_environment_(environment);
    init_();
    set_video_(videoRefresh);
    set_audio_batch_(audioBatch);
    set_input_poll_([] {});
  }
  void stop() {
    unload_game();
    deinit_();
    // The callback belongs to the instance just ended; the next one has to register its own before
    // key() reaches it.
    keyboard_ = nullptr;
  }

  static bool environment(unsigned command, void* data) {
    LibretroFrontend& f = *current_;
    switch (command) {
      case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        f.no_game = *static_cast<const bool*>(data);
        return true;
      case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        f.pixel_format = *static_cast<const retro_pixel_format*>(data);
        return true;
      case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = logLine;
        return true;
      case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        f.keyboard_ = static_cast<const retro_keyboard_callback*>(data)->callback;
        return true;
      case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* variable = static_cast<retro_variable*>(data);
        if (std::string(variable->key) != "zuklombvrant_speaker_filter") return false;
        // The core receives a pointer into speaker_filter_, which stays valid because the string
        // is not changed while the frontend lives.
        variable->value = f.speaker_filter_.c_str();
        return true;
      }
      case RETRO_ENVIRONMENT_SET_VARIABLES:
      case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
        return true;
      case RETRO_ENVIRONMENT_SHUTDOWN:
        f.shutdown_asked = true;
        return true;
      default:
        return false;
    }
  }
  static void logLine(retro_log_level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char line[1024];
    // Cuts a message to 1023 characters and a terminator; a newline in the format is kept.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    current_->log.emplace_back(line);
  }
  static void videoRefresh(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    Run* run = current_->running_;
    // In libretro a null picture means the last one is repeated; it is not counted as a present.
    if (run == nullptr || data == nullptr) return;
    ++run->presents;
    // A picture of another size is counted, but its pixels stay 0.
    if (width != screen_width || height != screen_height) return;
    for (unsigned y = 0; y < height; ++y) {
      // The pitch is in bytes and may exceed the visible row, hence the step through char. With a
      // pitch of 1280, row 2 starts at byte 2560.
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(data) + y * pitch);
      for (unsigned x = 0; x < width; ++x) run->pixels[y * width + x] = colourNumber(row[x]);
    }
  }
  static std::size_t audioBatch(const std::int16_t* data, std::size_t frames) {
    Run* run = current_->running_;
    if (run == nullptr) return frames;
    for (std::size_t i = 0; i < frames; ++i) {
      // Samples are interleaved left then right: pair 3 is data[6] and data[7].
      run->left.push_back(data[2 * i]);
      run->right.push_back(data[2 * i + 1]);
    }
    return frames;
  }
  static std::uint8_t colourNumber(std::uint32_t xrgb) {
    for (std::size_t n = 0; n < cga_palette.size(); ++n) {
      const Rgb& c = cga_palette[n];
      // The unused top byte is masked off before comparing. Red 0xAA, green 0x55 and blue 0 pack
      // to 0xAA5500.
      if ((xrgb & 0xFFFFFF) == ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b)) {
        return static_cast<std::uint8_t>(n);
      }
    }
    return 255;
  }

  static inline LibretroFrontend* current_ = nullptr;
  void* handle_ = nullptr;
  std::string speaker_filter_;
  Run* running_ = nullptr;
  retro_keyboard_event_t keyboard_ = nullptr;
  void (*set_environment_)(retro_environment_t) = nullptr;
  void (*init_)() = nullptr;
  void (*deinit_)() = nullptr;
  void (*set_video_)(retro_video_refresh_t) = nullptr;
  void (*set_audio_batch_)(retro_audio_sample_batch_t) = nullptr;
  void (*set_input_poll_)(retro_input_poll_t) = nullptr;
  void (*run_)() = nullptr;
  bool (*serialize_)(void*, std::size_t) = nullptr;
  bool (*unserialize_)(const void*, std::size_t) = nullptr;
  void (*av_info_)(retro_system_av_info*) = nullptr;
};

}  // namespace zkv::test
