// SPDX-License-Identifier: GPL-2.0-or-later
// What the realtime player did, one line each, for tests that wait on the program rather than on
// the wall clock (ZKV_PLAYER_EVENTS=FILE). Each line is the loop's wall time in milliseconds
// since the run started, then the event:
//   frame N          frame N's time came and the picture was presented (shown frames only)
//   paused N         play stopped at frame N, on show
//   still N          a second more of a pause at frame N (one a second)
//   playing N        play went on from frame N
//   seeked N         a seek landed on frame N
//   osd UNTIL TEXT   the on-screen line as presented from now on, on show until UNTIL (in ms, as
//                    the line's own time); "osd" alone: it went
//   typed CYCLE NAME a key went into the show at CYCLE (NAME its --keys name, if it has one)
//   resized W H      the window took its new size in pixels (the next present is at it)
// Every line is written whole and flushed as it happens.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "host/sync/frame_pacer.h"

namespace zkv {

class PlayerEvents {
 public:
  // Writes to `path`, emptied first; nothing if path is empty. A file that cannot be written:
  // one warning line on stderr, and no events. Called once per realtime run.
  explicit PlayerEvents(const std::string& path);

  // Whether events are written at all (the loop builds no line otherwise).
  bool on() const { return file_ != nullptr; }
  // One event at since_start_ns on the loop's clock. Called by the realtime loop and its hosts.
  void note(WallNanos since_start_ns, std::string_view event);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace zkv
