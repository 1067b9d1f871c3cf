#include "host/sdl_audio.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "host/sync_choice.h"
#include "machine/timing.h"

namespace zkv {

namespace {

// The device takes blocks of about 10 ms, a power of two as some of SDL's drivers need (SDL 2.26
// rounds other sizes up for them and then corrupts its memory on close); the queue is kept
// 5 ms above one block before each push, so that a late wake-up finds it not yet dry.
constexpr int block_samples_at_48k = 512;
constexpr double queue_margin_s = 0.005;
// The resampler's compensation is renewed at every frame, long before it would run out.
constexpr int compensation_seconds = 10;

// While SDL looks for a sound device, the sound libraries below it print errors of their own
// where there is none (ALSA prints a dozen lines); the user gets the one warning line instead.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

SdlSubsystem startAudio() {
  const QuietStderr quiet;
  return SdlSubsystem(SDL_INIT_AUDIO);
}

void warn(const char* what, const char* why) {
  std::fprintf(stderr, "zuklombvrant: warning: %s (%s); the show runs silent\n", what, why);
}

}  // namespace

void SdlAudio::SwrFree::operator()(SwrContext* context) const {
  swr_free(&context);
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

  SwrContext* context = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, have.freq, &mono, AV_SAMPLE_FMT_S16,
                          sample_rate_hz, 0, nullptr) < 0) {
    return false;
  }
  std::unique_ptr<SwrContext, SwrFree> resampler(context);
  // Always through the resampler, even at 48 kHz, so that drift can be compensated.
  av_opt_set_int(context, "flags", SWR_FLAG_RESAMPLE, 0);
  if (swr_init(context) < 0) return false;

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
  const int distance = rate_hz_ * compensation_seconds;
  swr_set_compensation(resampler_.get(), static_cast<int>(std::lround(step.ratio * distance)),
                       distance);
  const int in_count = static_cast<int>(samples.size());
  out_.resize(static_cast<std::size_t>(swr_get_out_samples(resampler_.get(), in_count)) + 16);
  auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
  const int made =
      swr_convert(resampler_.get(), &out, static_cast<int>(out_.size()), &in, in_count);
  if (made > 0) {
    SDL_QueueAudio(device_.id(), out_.data(), static_cast<Uint32>(made * sizeof(std::int16_t)));
  }
}

void SdlAudio::handleEvent(const SDL_AudioDeviceEvent& event) {
  if (event.iscapture != 0 || stopped_) return;
  if (event.type == SDL_AUDIODEVICEREMOVED && device_ && event.which == device_.id()) {
    device_.reset();
    resampler_.reset();
    lost_ = !open();
    retry_wait_s_ = 1;
    if (lost_) {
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
