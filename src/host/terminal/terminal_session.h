// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal for the length of a run: raw mode (keys arrive as bytes at once, unechoed, Ctrl+C
// among them), the alternate screen, the cursor hidden; all of it undone when the session ends,
// however the run ends (the show's exit, a stop signal, a failure), since the destructor runs
// on every one of those paths.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace zkv {

// The terminal's size in cells, and in pixels where the terminal says (0 where it does not).
struct TerminalSize {
  int cols = 80;
  int rows = 24;
  int width_px = 0;
  int height_px = 0;
};

class TerminalSession {
 public:
  // Takes over the terminal on standard output (keys from standard input where it is the
  // terminal too). Throws NoDisplayError when standard output is no terminal. Called once by
  // runTerminal.
  TerminalSession();
  // Puts the terminal back as it was: line mode and echo, the normal screen, the cursor.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The size now. Called at the start and after each resize.
  TerminalSize size() const;
  // True once after each resize (SIGWINCH). Polled by the host at every frame.
  bool resized();
  // Writes all the bytes; once the terminal has gone (a hang-up), writes are dropped. Called by
  // the host with each frame's drawing.
  void write(std::string_view bytes);
  // The bytes typed since the last call, without waiting. Called by the host at every frame.
  std::string readKeys();
  // The bytes written so far, for the host's report.
  unsigned long long bytesWritten() const { return bytes_written_; }

 private:
  int in_fd_ = -1;  // -1: standard input is no terminal, so no keys
  int out_fd_ = 1;
  termios saved_{};
  bool raw_ = false;
  bool gone_ = false;
  unsigned long long bytes_written_ = 0;
};

// Whether standard output is a terminal that the terminal host could play in. Called by main
// to choose the fallback where there is no display.
bool standardOutputIsTerminal();

}  // namespace zkv
