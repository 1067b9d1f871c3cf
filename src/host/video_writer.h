// --record FILE: the show's picture and sound as a video file, through FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zkv {

class VideoWriter {
 public:
  // Opens final_path's container (.mp4: H.264 + AAC, .mkv: FFV1 RGB + FLAC) under a temporary
  // name beside it, picture size width x height (4:3, both even). Throws std::runtime_error with
  // one line on failure. Called by the host before the show starts.
  VideoWriter(const std::string& final_path, int width, int height);
  ~VideoWriter();  // removes the temporary file unless finish() succeeded
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // One emulated frame: 320x200 colour numbers 0..3, row by row. Called once per frame, in order.
  void addFrame(const std::uint8_t* pixels);
  // Speaker samples, 48000 Hz mono, continuing the stream. Called as they become final.
  void addSamples(const std::int16_t* samples, std::size_t count);
  // Flushes the encoders, writes the trailer and renames the file to its final name.
  void finish();

  // True if the path's extension names a container that can be recorded (.mp4, .mkv).
  static bool supportedExtension(const std::string& path);

 private:
  // The muxer, encoders and scalers, defined in video_writer.cpp so that no FFmpeg type leaves it.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zkv
