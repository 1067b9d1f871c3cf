// SPDX-License-Identifier: GPL-2.0-or-later
// --wav FILE: the speaker's sample stream as 48000 Hz mono 16-bit PCM. The header is written
// here, so that every write of it, the sizes at the end included, is checked like the samples.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/files/output_file.h"
#include "machine/timing.h"

namespace zkv {

// A plain WAV counts its bytes in 32 bits, so a file past 4 GiB (about 12 hours) needs RF64.
enum class WavLayout {
  wav,               // a run known to fit: the plain WAV
  rf64_when_needed,  // room for RF64's sizes: a plain WAV at the end if it fits, else RF64
  rf64,              // RF64 always (tests of the long layout)
};

// The layout for a run that ends at stop_cycle (nullopt: whenever it is stopped). Called by
// RunOutputs.
WavLayout wavLayoutFor(std::optional<Cycle> stop_cycle);

// The header for data_bytes of samples in layout: 44 bytes for the plain WAV; 80 for the others,
// whose room for RF64's 64-bit sizes is a JUNK chunk while the file fits in a plain WAV. Always
// PCM, format tag 1. Called by WavWriter at its start and its end.
std::vector<std::uint8_t> wavHeader(WavLayout layout, std::uint64_t data_bytes);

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
  // Writes the sizes over the header and closes the file under its temporary name. Throws on
  // any failed write.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
