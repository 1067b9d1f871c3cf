// SPDX-License-Identifier: GPL-2.0-or-later
// Owners of SDL's handles: each is released when its owner goes, in reverse order of creation.
#pragma once

#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace zkv {

// A failed SDL call while the show runs: what failed and SDL's reason, as one line. Called by
// the window and its presenters.
[[noreturn]] inline void sdlFail(const std::string& what) {
  throw std::runtime_error(what + ": " + SDL_GetError());
}

struct SdlWindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct SdlRendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct SdlTextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using SdlWindowHandle = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererHandle = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTextureHandle = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;

// SDL for one run: the program's own signal handling and name set before anything starts, and
// whatever SDL started (the window, the sound, their libraries) shut down whole when the run is
// over. Made once by each realtime host before its window or sound.
class SdlSession {
 public:
  SdlSession() {
    // SIGINT, SIGTERM, SIGHUP and SIGQUIT are the host's own (stop_signals.h), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "ZU KLOMB VRANT");
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

// One of SDL's subsystems (video, audio), started for the owner's lifetime.
class SdlSubsystem {
 public:
  // Starts it; ok() tells whether that worked and error() why not. Called by the window and
  // the sound output when they open; costs what SDL's start-up of it costs.
  explicit SdlSubsystem(Uint32 flags) : flags_(flags), ok_(SDL_InitSubSystem(flags) == 0) {
    if (!ok_) error_ = SDL_GetError();
  }
  ~SdlSubsystem() {
    if (ok_) SDL_QuitSubSystem(flags_);
  }
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  Uint32 flags_;
  bool ok_;
  std::string error_;
};

// An open audio device, closed when its owner goes (0: none).
class SdlAudioDevice {
 public:
  SdlAudioDevice() = default;
  explicit SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  ~SdlAudioDevice() { reset(); }
  SdlAudioDevice(SdlAudioDevice&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  SdlAudioDevice& operator=(SdlAudioDevice&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.id_;
      other.id_ = 0;
    }
    return *this;
  }
  // Closes the device now (SDL waits for its thread). Costs up to one device buffer.
  void reset() {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }
  SDL_AudioDeviceID id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace zkv
