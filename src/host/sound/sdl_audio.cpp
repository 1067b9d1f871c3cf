// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sound/sdl_audio.h"

#include <samplerate.h>

#include <cmath>
#include <cstdio>

#include "host/sound/quiet_stderr.h"
#include "machine/timing.h"

namespace zkv {

namespace {

// The device takes blocks of about 10 ms, a power of two as some of SDL's drivers need (SDL 2.26
// rounds other sizes up for them and then corrupts its memory on close); the queue is kept
// 5 ms above one block before each push, so that a late wake-up finds it not yet dry.
constexpr int block_samples_at_48k = 512;
constexpr double queue_margin_s = 0.005;
// Band-limited resampling at the lowest cost that keeps the square wave's steps clean.
constexpr int resampler_quality = SRC_SINC_FASTEST;

SdlSubsystem startAudio() {
  const QuietStderr quiet;
  return SdlSubsystem(SDL_INIT_AUDIO);
}

void warn(const char* what, const char* why) {
  std::fprintf(stderr, "zuklombvrant: warning: %s (%s); the show runs silent\n", what, why);
}

}  // namespace

void SdlAudio::ResamplerFree::operator()(SRC_STATE_tag* state) const {
  src_delete(state);
}

SdlAudio::SdlAudio() : audio_(startAudio()) {
  if (!audio_.ok()) {
    warn("no sound device", audio_.error().c_str());
    return;
  }
  if (!open()) warn("no sound device", SDL_GetError());
}

SdlAudio::~SdlAudio() {
  stop();
}

bool SdlAudio::open() {
  SDL_AudioSpec want{};
  want.freq = sample_rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = block_samples_at_48k;
  SDL_AudioSpec have{};
  SdlAudioDevice device;
  {
    const QuietStderr quiet;
    device = SdlAudioDevice(
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE));
  }
  if (!device) return false;

  int error = 0;
  std::unique_ptr<SRC_STATE_tag, ResamplerFree> resampler(src_new(resampler_quality, 1, &error));
  if (!resampler) return false;
  // Always through the resampler, even at 48 kHz, so that drift can be compensated.
  device_ratio_ = static_cast<double>(have.freq) / sample_rate_hz;

  rate_hz_ = have.freq;
  const int push_samples = static_cast<int>(std::lround(rate_hz_ / show_frame_rate_hz));
  const int target_samples =
      have.samples + static_cast<int>(std::lround(rate_hz_ * queue_margin_s));
  control_.emplace(target_samples, push_samples, rate_hz_);
  // A frame's sound waits behind the target level and its own frame's worth, then in the
  // device's block.
  latency_s_ = static_cast<double>(target_samples + push_samples + have.samples) / rate_hz_;
  device_ = std::move(device);
  resampler_ = std::move(resampler);
  SDL_PauseAudioDevice(device_.id(), 0);
  return true;
}

void SdlAudio::play(const std::vector<std::int16_t>& samples, double elapsed_seconds) {
  if (stopped_) return;
  if (!device_ && lost_) {
    retry_wait_s_ -= elapsed_seconds;
    if (retry_wait_s_ <= 0) {
      retry_wait_s_ = 1;
      lost_ = !open();
    }
  }
  if (!device_) return;
  const auto level = static_cast<int>(SDL_GetQueuedAudioSize(device_.id()) / sizeof(std::int16_t));
  const AudioQueueControl::Step step = control_->update(level, elapsed_seconds);
  if (step.clear) SDL_ClearQueuedAudio(device_.id());
  if (step.silence_samples > 0) {
    out_.assign(static_cast<std::size_t>(step.silence_samples), 0);
    SDL_QueueAudio(device_.id(), out_.data(),
                   static_cast<Uint32>(out_.size() * sizeof(std::int16_t)));
  }
  if (samples.empty()) return;
  in_float_.resize(samples.size());
  src_short_to_float_array(samples.data(), in_float_.data(), static_cast<int>(samples.size()));
  const double ratio = device_ratio_ * (1 + step.ratio);
  out_float_.resize(static_cast<std::size_t>(std::ceil(samples.size() * ratio)) + 64);
  SRC_DATA data{};
  data.data_in = in_float_.data();
  data.input_frames = static_cast<long>(in_float_.size());
  data.data_out = out_float_.data();
  data.output_frames = static_cast<long>(out_float_.size());
  data.src_ratio = ratio;
  if (src_process(resampler_.get(), &data) != 0) return;
  const auto made = static_cast<std::size_t>(data.output_frames_gen);
  if (made == 0) return;
  out_.resize(made);
  src_float_to_short_array(out_float_.data(), out_.data(), static_cast<int>(made));
  SDL_QueueAudio(device_.id(), out_.data(), static_cast<Uint32>(made * sizeof(std::int16_t)));
}

void SdlAudio::handleEvent(const SDL_AudioDeviceEvent& event) {
  if (event.iscapture != 0 || stopped_) return;
  if (event.type == SDL_AUDIODEVICEREMOVED && device_ && event.which == device_.id()) {
    device_.reset();
    resampler_.reset();
    lost_ = !open();
    retry_wait_s_ = 1;
    if (lost_) {
      latency_s_ = 0;  // silent: nothing to wait for
      std::fprintf(stderr,
                   "zuklombvrant: warning: the sound device went away; silent until one comes\n");
    }
  } else if (event.type == SDL_AUDIODEVICEADDED && lost_) {
    lost_ = !open();
  }
}

void SdlAudio::stop() {
  stopped_ = true;
  if (!device_) return;
  SDL_PauseAudioDevice(device_.id(), 1);
  SDL_ClearQueuedAudio(device_.id());
  device_.reset();
}

}  // namespace zkv
