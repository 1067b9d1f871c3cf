// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/player/kept_states.h"

#include <algorithm>

namespace zkv {

namespace {

// A binary search, which holds only while the points are in cycle order; the keep methods refuse
// whatever would break that.
template <class Point>
auto firstAtOrAfter(const std::vector<Point>& points, Cycle cycle) {
  return std::lower_bound(points.begin(), points.end(), cycle,
                          [](const Point& point, Cycle at) { return point.cycle < at; });
}

}  // namespace

void KeptStates::keepScene(ScenePoint point) {
  if (!scenes_.empty() && point.cycle <= scenes_.back().cycle) return;
  // Counted before the move, which may leave the point's buffers empty.
  bytes_ += point.machine.size() + point.show.size();
  scenes_.push_back(std::move(point));
  fit();
}

void KeptStates::keepSpeaker(SpeakerPoint point) {
  if (!speakers_.empty() && point.cycle <= speakers_.back().cycle) return;
  bytes_ += point.speaker.size();
  speakers_.push_back(std::move(point));
  fit();
}

// Scene starts drive the loop, so a single scene larger than the limit is dropped as soon as it is
// kept, and the pointers handed out earlier no longer hold.
void KeptStates::fit() {
  while (bytes_ > max_bytes_ && !scenes_.empty()) {
    // The oldest scene start, and the speakers kept before the next one: they served it alone.
    bytes_ -= scenes_.front().machine.size() + scenes_.front().show.size();
    scenes_.erase(scenes_.begin());
    // With no scene left, the highest cycle stands in for the next start, so the speakers before
    // it go as well.
    const Cycle next = scenes_.empty() ? ~Cycle{0} : scenes_.front().cycle;
    auto served = speakers_.begin();
    while (served != speakers_.end() && served->cycle < next) bytes_ -= (served++)->speaker.size();
    speakers_.erase(speakers_.begin(), served);
  }
}

// A scene at exactly `cycle` is not returned. The pointer is into the vector and lasts only until
// states are next kept or forgotten.
const ScenePoint* KeptStates::sceneBefore(Cycle cycle) const {
  const auto at = firstAtOrAfter(scenes_, cycle);
  return at == scenes_.begin() ? nullptr : &*(at - 1);
}

const SpeakerPoint* KeptStates::speakerBetween(Cycle after, Cycle until) const {
  // The bound is one past `until`, so a speaker at exactly `until` still counts.
  const auto beyond = firstAtOrAfter(speakers_, until + 1);
  if (beyond == speakers_.begin()) return nullptr;
  const SpeakerPoint& latest = *(beyond - 1);
  // Only the latest candidate needs testing: if it is not after `after`, no earlier one is.
  return latest.cycle > after ? &latest : nullptr;
}

// Popping from the back keeps the order and leaves earlier states in place, with the byte count
// lowered in step.
void KeptStates::forgetFrom(Cycle cycle) {
  while (!scenes_.empty() && scenes_.back().cycle >= cycle) {
    bytes_ -= scenes_.back().machine.size() + scenes_.back().show.size();
    scenes_.pop_back();
  }
  while (!speakers_.empty() && speakers_.back().cycle >= cycle) {
    bytes_ -= speakers_.back().speaker.size();
    speakers_.pop_back();
  }
}

}  // namespace zkv
