// --wav FILE: the speaker's sample stream as 48000 Hz mono 16-bit PCM, through libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zkv {

class WavWriter {
 public:
  // Opens a temporary file beside final_path. Throws std::runtime_error with one line.
  explicit WavWriter(const std::string& final_path);
  ~WavWriter();  // removes the temporary file unless finish() succeeded
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends samples. Throws on a write failure (a full disk).
  void addSamples(const std::int16_t* samples, std::size_t count);
  // Closes the file and gives it its final name.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
