// SPDX-License-Identifier: GPL-2.0-or-later
// Standard error kept quiet while SDL looks for a sound device: the sound libraries below it
// print errors of their own where there is none (ALSA prints a dozen lines), and the user gets
// the sound's one warning line instead.
#pragma once

namespace zkv {

class QuietStderr {
 public:
  // Points standard error at nothing until the guard goes; on Windows, whose sound APIs print
  // nothing of their own, it leaves it as it is. Made by SdlAudio around SDL's audio start and
  // each device open.
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;  // the descriptor standard error had, to put back
};

}  // namespace zkv
