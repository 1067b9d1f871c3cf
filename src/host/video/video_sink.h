// SPDX-License-Identifier: GPL-2.0-or-later
// What a run sees of a recording: frames and samples in, a finished file out. The FFmpeg side
// lives in a module loaded only when --record is given, so this header names no FFmpeg type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zkv {

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // One emulated frame: 320x200 colour numbers 0..3, row by row. Called once per frame, in order.
  virtual void addFrame(const std::uint8_t* pixels) = 0;
  // Speaker samples, 48000 Hz mono, continuing the stream. Called as they become final.
  virtual void addSamples(const std::int16_t* samples, std::size_t count) = 0;
  // Flushes the encoders, writes the trailer and closes what it wrote to; the run's output
  // file gives it its final name. Throws std::runtime_error with one line on failure.
  virtual void finish() = 0;
};

// Where a recording goes, as the run's output file decided it.
struct VideoTarget {
  std::string path;       // the name given: its extension picks the container or picture format
  std::string url;        // what FFmpeg opens: a temporary file, or "pipe:N" for a stream
  std::string shown;      // the name as messages show it
  bool streamed = false;  // a device, FIFO or pipe: no seeking back
  // True once the run is abandoned (a second stop signal): FFmpeg's writes stop at once.
  bool (*abandoned)() = nullptr;
};

// The lossless picture codec of an .mkv: FFV1, the archival standard, or x264's lossless mode
// in RGB, about four times as fast at about the same size.
enum class LosslessCodec { ffv1, x264_rgb };

// What to record: the target, the 4:3 picture size, the encoders' threads and, for .mkv, the
// lossless picture codec.
struct VideoRequest {
  VideoTarget target;
  int width = 1600;
  int height = 1200;
  int threads = 0;  // 0: one per core
  LosslessCodec lossless = LosslessCodec::ffv1;
};

// The module's one entry point, found by name with dlsym.
struct VideoModuleApi {
  int abi_version;
  // Opens the file and its encoders. Throws std::runtime_error with one line.
  std::unique_ptr<VideoSink> (*open)(const VideoRequest& request);
};
inline constexpr int video_module_abi = 4;
inline constexpr const char* video_module_symbol = "zkv_video_module";
inline constexpr const char* video_module_file = "zkv-video.so";

}  // namespace zkv
