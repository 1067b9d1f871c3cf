// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/picture_timeline.h"

#include <algorithm>

#include "machine/timing.h"

namespace zkv {

PictureTimeline::PictureTimeline(std::int64_t units_per_second, std::int64_t shortest_units)
    : units_per_second_(units_per_second), shortest_units_(shortest_units) {}

std::int64_t PictureTimeline::unitsAt(std::int64_t frame) const {
  // frame * frame_cycles / timer_hz seconds, rounded half up; a day of frames stays far
  // inside 64 bits.
  const std::int64_t scaled = frame * static_cast<std::int64_t>(frame_cycles) * units_per_second_;
  const auto hz = static_cast<std::int64_t>(timer_hz);
  return (2 * scaled + hz) / (2 * hz);
}

std::vector<TimedPicture> PictureTimeline::add(std::uint64_t id, std::int64_t frame) {
  const Start next{id, unitsAt(frame)};
  if (!kept_) {
    kept_ = next;
    return {};
  }
  if (!pending_) {
    // Only the first picture is kept without a pending one after it; it is never left out,
    // so a picture too soon after it is.
    if (next.units - kept_->units >= shortest_units_) pending_ = next;
    return {};
  }
  if (next.units - pending_->units < shortest_units_) {
    // The pending picture would be too short: the kept one stays until this one's time.
    pending_ = next;
    return {};
  }
  const TimedPicture settled{kept_->id, kept_->units, pending_->units - kept_->units};
  kept_ = pending_;
  pending_ = next;
  return {settled};
}

std::vector<TimedPicture> PictureTimeline::finish(std::int64_t total_frames) {
  std::vector<TimedPicture> rest;
  if (!kept_) return rest;
  const std::int64_t end = unitsAt(total_frames);
  if (pending_ && end - pending_->units < shortest_units_) pending_.reset();
  if (pending_) {
    rest.push_back({kept_->id, kept_->units, pending_->units - kept_->units});
    rest.push_back({pending_->id, pending_->units, end - pending_->units});
  } else {
    rest.push_back({kept_->id, kept_->units, std::max(end - kept_->units, shortest_units_)});
  }
  kept_.reset();
  pending_.reset();
  return rest;
}

}  // namespace zkv
