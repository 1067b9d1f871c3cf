// SPDX-License-Identifier: GPL-2.0-or-later
// --wav FILE: the speaker's sample stream as 48000 Hz mono 16-bit PCM, through libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/files/output_file.h"
#include "machine/timing.h"

namespace zkv {

// A plain WAV counts its bytes in 32 bits, so a file past 4 GiB (about 12 hours) needs RF64.
enum class WavLayout {
  wav,               // a run known to fit: the plain WAV
  rf64_when_needed,  // RF64, which libsndfile turns into a WAV at the end if it fits
  rf64,              // RF64 always (tests of the long layout)
};

// The layout for a run that ends at stop_cycle (nullopt: whenever it is stopped). Called by
// RunOutputs.
WavLayout wavLayoutFor(std::optional<Cycle> stop_cycle);

class WavWriter {
 public:
  // Writes into file, which the caller owns and commits. Throws std::runtime_error with one
  // line, OutputError for a stream that cannot seek back to write the sizes.
  WavWriter(OutputFile& file, WavLayout layout);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends samples. Throws on a write failure (a full disk).
  void addSamples(const std::int16_t* samples, std::size_t count);
  // Writes the sizes and closes the file under its temporary name.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
