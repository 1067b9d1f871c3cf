// SPDX-License-Identifier: GPL-2.0-or-later
// Which container a --record file name asks for, from its extension (a video, or an animated
// picture to share), and how a lossless video is coded.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace zkv {

enum class RecordContainer { none, mp4, mkv, webp, apng, gif };

// An animated picture rather than a video: no sound, each distinct picture once.
inline constexpr bool isPreview(RecordContainer container) {
  return container == RecordContainer::webp || container == RecordContainer::apng ||
         container == RecordContainer::gif;
}
// An animated picture's size when --record-size is not given: small enough to share.
inline constexpr int preview_width = 640;
inline constexpr int preview_height = 480;

// --lossless: an .mkv's picture through FFV1 (archival, the default) or x264's lossless RGB (fast).
enum class RecordLossless { archival, fast };

// Why an .mp4 is refused for a device, FIFO or pipe: its index goes at its front once the whole
// file is known, and a stream cannot go back. Said by the output checks and the video writer.
inline constexpr const char* mp4_needs_a_file =
    "an .mp4 needs a file it can go back in to put its index at the front; record .mkv to "
    "stream to a device, a FIFO or a pipe";

// .mp4, .mkv, .webp, .apng or .png (an APNG), .gif, in any letter case; nullopt for anything
// else. Called by the command line and the video writers.
inline std::optional<RecordContainer> recordContainerOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mp4") return RecordContainer::mp4;
  if (extension == ".mkv") return RecordContainer::mkv;
  if (extension == ".webp") return RecordContainer::webp;
  if (extension == ".apng" || extension == ".png") return RecordContainer::apng;
  if (extension == ".gif") return RecordContainer::gif;
  return std::nullopt;
}

}  // namespace zkv
