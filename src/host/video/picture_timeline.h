// SPDX-License-Identifier: GPL-2.0-or-later
// When each distinct picture of an animated picture starts and how long it stays, in the
// format's own unit (milliseconds for WebP and APNG, centiseconds for GIF): every start is the
// true one rounded to the nearest unit, so it is never half a unit off. A picture that would
// stay for less than the format's shortest delay is left out and the one before it stays
// until the next one's time. Holds no FFmpeg type.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zkv {

struct TimedPicture {
  std::uint64_t id;          // as the caller numbered it
  std::int64_t start_units;  // from the recording's first frame
  std::int64_t duration_units;
};

class PictureTimeline {
 public:
  // units_per_second: 1000 or 100; shortest_units: the shortest delay a player keeps.
  PictureTimeline(std::int64_t units_per_second, std::int64_t shortest_units);

  // Picture id is first shown at frame `frame` (counted from the recording's first, 0) and
  // differs from the one before. Returns the pictures whose times are now settled, in order;
  // a picture is settled once the one after it is known to stay. Called once per change.
  std::vector<TimedPicture> add(std::uint64_t id, std::int64_t frame);
  // The recording ended after total_frames frames: the pictures still unsettled.
  std::vector<TimedPicture> finish(std::int64_t total_frames);

  // Frame `frame`'s start, rounded to the nearest unit.
  std::int64_t unitsAt(std::int64_t frame) const;

 private:
  struct Start {
    std::uint64_t id;
    std::int64_t units;
  };
  std::int64_t units_per_second_;
  std::int64_t shortest_units_;
  // Kept for sure, its end not yet known.
  std::optional<Start> kept_;
  // After kept_, at least the shortest delay later; left out if the next comes too soon.
  std::optional<Start> pending_;
};

}  // namespace zkv
