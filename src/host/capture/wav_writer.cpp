// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/wav_writer.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/base/exit_errors.h"

namespace zkv {

namespace {

// A little below 4 GiB of samples: the sound runs a few milliseconds past the stop cycle.
constexpr std::uint64_t plain_wav_max_samples = (0xFFFFFFFFull - 1024 * 1024) / 2;

// libsndfile's own text reads "System error : ... ."; say it as the system does where errno
// knows, else in our words.
std::string whyOf(SNDFILE* file) {
  if (errno != 0) return std::strerror(errno);
  return std::string("the sound file could not be written (") + sf_strerror(file) + ")";
}

}  // namespace

WavLayout wavLayoutFor(std::optional<Cycle> stop_cycle) {
  if (!stop_cycle) return WavLayout::rf64_when_needed;
  const std::uint64_t samples = *stop_cycle / timer_hz * sample_rate_hz +
                                (*stop_cycle % timer_hz) * sample_rate_hz / timer_hz;
  return samples < plain_wav_max_samples ? WavLayout::wav : WavLayout::rf64_when_needed;
}

struct WavWriter::Impl {
  OutputFile& output;
  SNDFILE* file = nullptr;
};

WavWriter::WavWriter(OutputFile& file, WavLayout layout)
    : impl_(std::make_unique<Impl>(Impl{file})) {
  // The sizes are written at the end, over the header: a stream must be able to seek back.
  if (file.target().streamed() && ::lseek(file.descriptor(), 0, SEEK_CUR) < 0) {
    throw OutputError("--wav: cannot write " + file.target().shown +
                      ": a WAV file's sizes are written over its start at the end, so it needs a "
                      "file or a device that can seek (not a pipe or FIFO)");
  }
  SF_INFO info{};
  info.samplerate = sample_rate_hz;
  info.channels = 1;
  info.format = (layout == WavLayout::wav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
  errno = 0;
  impl_->file = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (impl_->file == nullptr) throw std::runtime_error(file.errorText(whyOf(nullptr)));
  if (layout == WavLayout::rf64_when_needed)
    sf_command(impl_->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() {
  if (impl_->file != nullptr) sf_close(impl_->file);
}

void WavWriter::addSamples(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  errno = 0;
  const auto written = sf_write_short(impl_->file, samples, static_cast<sf_count_t>(count));
  if (written != static_cast<sf_count_t>(count))
    throw std::runtime_error(impl_->output.errorText(whyOf(impl_->file)));
}

void WavWriter::finish() {
  errno = 0;
  const int closed = sf_close(impl_->file);
  impl_->file = nullptr;
  if (closed != 0) throw std::runtime_error(impl_->output.errorText(whyOf(nullptr)));
  impl_->output.finishWriting();
}

}  // namespace zkv
