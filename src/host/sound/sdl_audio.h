// SPDX-License-Identifier: GPL-2.0-or-later
// The show's sound through SDL's default audio device: the speaker's 48 kHz stream resampled
// to the device (libsamplerate), queued with a small fixed latency whose level is held steady
// against the device's clock drift, reopened when the device goes away, silent at once on exit.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/sdl/sdl_handles.h"
#include "host/sync/audio_queue_control.h"

struct SRC_STATE_tag;

namespace zkv {

class SdlAudio {
 public:
  // Starts SDL's audio and opens the default device; without one it prints one warning line
  // and the show runs silent. Called once by runWindow.
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // From a sample handed over to the device until it is heard, as planned (0 when silent); the
  // picture is delayed by as much. It changes when the device reopens. Called by the realtime
  // host at every frame.
  double latencySeconds() const { return latency_s_; }
  // Queues the next speaker samples (48000 Hz), resampled to the device and steered towards the
  // queue's level. Called by the realtime host once per frame after its sleep; costs the
  // resampling of a frame's samples.
  void play(const std::vector<std::int16_t>& samples, double elapsed_seconds);
  // A device came or went: reopens the default device when ours has gone. Called by the host's
  // event loop.
  void handleEvent(const SDL_AudioDeviceEvent& event);
  // Silent at once: drops what is queued and closes the device. Called when the show ends.
  void stop();

 private:
  struct ResamplerFree {
    void operator()(SRC_STATE_tag* state) const;
  };
  // Opens the default device and a resampler for it; false if there is none.
  bool open();

  SdlSubsystem audio_;
  SdlAudioDevice device_;
  std::unique_ptr<SRC_STATE_tag, ResamplerFree> resampler_;
  double device_ratio_ = 1;  // device rate / 48000
  std::optional<AudioQueueControl> control_;
  int rate_hz_ = 0;
  double latency_s_ = 0;
  bool lost_ = false;  // our device went away; try again now and then
  double retry_wait_s_ = 0;
  bool stopped_ = false;
  std::vector<float> in_float_;
  std::vector<float> out_float_;
  std::vector<std::int16_t> out_;
};

}  // namespace zkv
