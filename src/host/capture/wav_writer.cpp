// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/wav_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/files/write_at.h"

namespace zkv {

namespace {

// A little below 4 GiB of samples: the sound runs a few milliseconds past the stop cycle.
constexpr std::uint64_t plain_wav_max_samples = (0xFFFFFFFFull - 1024 * 1024) / 2;
constexpr std::uint64_t bytes_per_sample = 2;
constexpr std::size_t plain_header_bytes = 44;
// RIFF, the JUNK or ds64 chunk (8 + 28), fmt (8 + 16), the data chunk's own 8.
constexpr std::size_t roomy_header_bytes = 12 + 36 + 24 + 8;
constexpr std::size_t ds64_bytes = 28;
// Samples gathered before a write: a few frames' worth, so that a write is not one per frame.
constexpr std::size_t buffer_bytes = 64 * 1024;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}
void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

WavLayout wavLayoutFor(std::optional<Cycle> stop_cycle) {
  if (!stop_cycle) return WavLayout::rf64_when_needed;
  const std::uint64_t samples = *stop_cycle / timer_hz * sample_rate_hz +
                                (*stop_cycle % timer_hz) * sample_rate_hz / timer_hz;
  return samples < plain_wav_max_samples ? WavLayout::wav : WavLayout::rf64_when_needed;
}

std::vector<std::uint8_t> wavHeader(WavLayout layout, std::uint64_t data_bytes) {
  const std::size_t header_bytes =
      layout == WavLayout::wav ? plain_header_bytes : roomy_header_bytes;
  const std::uint64_t riff_bytes = header_bytes - 8 + data_bytes;
  const bool rf64 = layout == WavLayout::rf64 ||
                    (layout == WavLayout::rf64_when_needed && riff_bytes > 0xFFFFFFFFu);
  std::vector<std::uint8_t> out;
  out.reserve(header_bytes);
  putTag(out, rf64 ? "RF64" : "RIFF");
  put32(out, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(riff_bytes));
  putTag(out, "WAVE");
  if (layout != WavLayout::wav) {
    putTag(out, rf64 ? "ds64" : "JUNK");
    put32(out, ds64_bytes);
    if (rf64) {
      put64(out, riff_bytes);
      put64(out, data_bytes);
      put64(out, data_bytes / bytes_per_sample);  // sample frames: mono
      put32(out, 0);                              // no table of other chunks' sizes
    } else {
      out.resize(out.size() + ds64_bytes, 0);
    }
  }
  putTag(out, "fmt ");
  put32(out, 16);
  put32(out, 1 | (1u << 16));  // PCM, one channel
  put32(out, sample_rate_hz);
  put32(out, sample_rate_hz * bytes_per_sample);
  put32(out, bytes_per_sample | (16u << 16));  // block align, bits per sample
  putTag(out, "data");
  put32(out, rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data_bytes));
  return out;
}

struct WavWriter::Impl {
  OutputFile& output;
  WavLayout layout;
  off_t start = 0;  // where the header is: a device or a redirected descriptor may not be at 0
  std::uint64_t data_bytes = 0;
  std::vector<std::uint8_t> pending;

  // Writes all of bytes at the descriptor's position, or at `at` when given; throws on failure.
  void writeAll(const std::uint8_t* bytes, std::size_t size, std::optional<off_t> at) {
    while (size > 0) {
      const ssize_t written = at ? writeAt(output.descriptor(), bytes, size, *at)
                                 : ::write(output.descriptor(), bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) output.fail(written < 0 ? errno : ENOSPC);
      bytes += written;
      size -= static_cast<std::size_t>(written);
      if (at) *at += written;
    }
  }
  void flushPending() {
    writeAll(pending.data(), pending.size(), std::nullopt);
    pending.clear();
  }
};

WavWriter::WavWriter(OutputFile& file, WavLayout layout)
    : impl_(std::make_unique<Impl>(Impl{file, layout, 0, 0, {}})) {
  // The sizes are written at the end, over the header: a stream must be able to seek back.
  const off_t start = ::lseek(file.descriptor(), 0, SEEK_CUR);
  if (file.target().streamed() && start < 0) {
    throw OutputError("--wav: cannot write " + file.target().shown +
                      ": a WAV file's sizes are written over its start at the end, so it needs a "
                      "file or a device that can seek (not a pipe or FIFO)");
  }
  impl_->start = start < 0 ? 0 : start;
  impl_->pending.reserve(buffer_bytes);
  const std::vector<std::uint8_t> header = wavHeader(layout, 0);
  impl_->writeAll(header.data(), header.size(), std::nullopt);
}

WavWriter::~WavWriter() = default;

void WavWriter::addSamples(const std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint16_t>(samples[i]);
    impl_->pending.push_back(static_cast<std::uint8_t>(value));
    impl_->pending.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  impl_->data_bytes += count * bytes_per_sample;
  if (impl_->pending.size() >= buffer_bytes) impl_->flushPending();
}

void WavWriter::finish() {
  impl_->flushPending();
  if (impl_->layout == WavLayout::wav && plain_header_bytes - 8 + impl_->data_bytes > 0xFFFFFFFFu)
    throw std::runtime_error(impl_->output.errorText("the sound is too long for a WAV file"));
  const std::vector<std::uint8_t> header = wavHeader(impl_->layout, impl_->data_bytes);
  impl_->writeAll(header.data(), header.size(), impl_->start);
  impl_->output.finishWriting();
}

}  // namespace zkv
