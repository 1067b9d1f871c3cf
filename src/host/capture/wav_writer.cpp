#include "host/capture/wav_writer.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/capture/temp_file.h"
#include "machine/timing.h"

namespace zkv {

struct WavWriter::Impl {
  std::string final_path;
  std::string temp_path;
  SNDFILE* file = nullptr;
  bool finished = false;
};

WavWriter::WavWriter(const std::string& final_path) : impl_(std::make_unique<Impl>()) {
  impl_->final_path = final_path;
  impl_->temp_path = temporaryNameFor(final_path);
  SF_INFO info{};
  info.samplerate = sample_rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  impl_->file = sf_open(impl_->temp_path.c_str(), SFM_WRITE, &info);
  if (impl_->file == nullptr) {
    throw std::runtime_error("cannot write " + final_path + ": " + sf_strerror(nullptr));
  }
}

WavWriter::~WavWriter() {
  if (impl_->file != nullptr) sf_close(impl_->file);
  if (!impl_->finished) std::remove(impl_->temp_path.c_str());
}

void WavWriter::addSamples(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  errno = 0;
  const auto written = sf_write_short(impl_->file, samples, static_cast<sf_count_t>(count));
  if (written != static_cast<sf_count_t>(count)) {
    // A full disk is a system error: say it as the system does.
    const std::string why = errno != 0 ? std::strerror(errno) : sf_strerror(impl_->file);
    throw std::runtime_error("cannot write " + impl_->final_path + ": " + why);
  }
}

void WavWriter::finish() {
  sf_write_sync(impl_->file);
  const int closed = sf_close(impl_->file);
  impl_->file = nullptr;
  if (closed != 0)
    throw std::runtime_error("cannot write " + impl_->final_path + ": " + sf_error_number(closed));
  renameInto(impl_->temp_path, impl_->final_path);
  impl_->finished = true;
}

}  // namespace zkv
