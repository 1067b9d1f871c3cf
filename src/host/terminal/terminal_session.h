// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal for the length of a run: raw mode (keys arrive as bytes at once, unechoed, Ctrl+C
// among them), the alternate screen, the cursor hidden; all of it undone when the session ends,
// however the run ends (the show's exit, a stop signal, a failure), since the destructor runs
// on every one of those paths, and while the process is stopped (SIGTSTP), taken again after.
// The picture's writes never wait: what the terminal cannot take yet waits in the session.
// On Windows (terminal_session_windows.cpp) the console in its virtual terminal modes, with
// UTF-8 output, for the same length.
#pragma once

#include <functional>
#include <memory>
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

// What standard output lacks for the picture, as the end of "--terminal needs ...": a terminal
// (on Windows a console that takes virtual terminal sequences); empty where it has it. Called
// by runTerminal before anything is written, and by the session.
std::string standardOutputUnfit();

class TerminalSession {
 public:
  // Takes over the terminal on standard output (keys from standard input where it is the
  // terminal too). Throws NoDisplayError when standard output is unfit. Called once by
  // runTerminal.
  TerminalSession();
  // Puts the terminal back as it was: line mode and echo, the normal screen, the cursor.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The size now; in pixels from the cell size the terminal reported (setCellSize) where the
  // kernel's window size has none. Called at the start and after each resize.
  TerminalSize size() const;
  // The terminal's cell in pixels, as it answered the query. Called once by runTerminal.
  void setCellSize(int width_px, int height_px) {
    cell_width_px_ = width_px;
    cell_height_px_ = height_px;
  }
  // Sends `query` and reads what comes back until `done` holds for all of it, or `timeout_ms`
  // has passed; returns the bytes read (none where standard input is no terminal). Called once
  // by runTerminal, before the first picture.
  std::string ask(std::string_view query, int timeout_ms,
                  const std::function<bool(std::string_view)>& done);
  // Bytes that the next readKeys returns first: keys typed while the terminal was asked.
  void putBack(std::string bytes) { put_back_ = std::move(bytes); }
  // True once the terminal has gone (a hang-up seen as EIO or end of input, with or without
  // SIGHUP). Polled by the host at every frame: the run then ends as a hang-up ends it.
  bool gone() const { return gone_; }
  // True once after each resize (SIGWINCH; on Windows the console's window seen at another
  // size). Polled by the host at every frame.
  bool resized();
  // Writes the bytes, or as many as the terminal takes now, without waiting: the rest waits for
  // backlogged(). Once the terminal has gone (a hang-up), writes are dropped; at the end, or at a
  // stop, what still waits is dropped and the terminal's parser reset. Called by the host with
  // each frame's drawing.
  void write(std::string_view bytes) {
    pending_.append(bytes);
    flush();
  }
  // Writes what the terminal takes now of the bytes still waiting; true if some still wait (the
  // host then skips the frame). Called by the host at each frame.
  bool backlogged();
  // SIGTSTP (Ctrl+Z, or kill) gives the terminal back as it was and stops the process; once it
  // goes on (SIGCONT, after that or after a SIGSTOP) the terminal is taken again: true then, and
  // the host draws the whole picture anew. Polled by the host at every frame.
  bool takenBackAfterStop();
  // Whether the picture is paced by the terminal's answers to a status request after each frame
  // (where the terminal answers at all): a terminal at the far end of a link. Not the Windows
  // console, which is on this machine, takes each write before it returns and answers no status
  // request. Called once by runTerminal.
  bool pacedByAnswers() const;
  // Whether Ctrl+Z suspends the player (a POSIX terminal's job control; the Windows console has
  // none). Called by the host for each Ctrl+Z.
  bool suspendable() const;
  // Stops the job's process group as a shell's Ctrl+Z does; this process stops once
  // takenBackAfterStop gives the terminal back. Called by the host for Ctrl+Z where suspendable.
  void suspend();
  // The bytes typed since the last call, without waiting; on Windows the console's key events
  // as the bytes a terminal sends for them. Called by the host at every frame.
  std::string readKeys();
  // The bytes written so far, for the host's report.
  unsigned long long bytesWritten() const { return bytes_written_; }

 private:
  // Writes all of `bytes`, whatever signals come, unless the terminal has gone.
  void writeAll(std::string_view bytes);
  // Raw mode, the alternate screen, the cursor hidden.
  void takeOver();
  // Line mode and echo, the normal screen, the cursor, as they were before takeOver.
  void giveBack();
  // Writes what the terminal takes now of pending_.
  void flush();

  struct Platform;  // the terminal's handles and its modes as they were
  std::unique_ptr<Platform> platform_;
  std::string pending_;  // bytes written in part: the rest from sent_ on still waits
  std::size_t sent_ = 0;
  bool gone_ = false;
  bool cut_short_ = false;  // a write was broken off in the middle of a sequence
  int cell_width_px_ = 0;
  int cell_height_px_ = 0;
  std::string put_back_;
  unsigned long long bytes_written_ = 0;
};

}  // namespace zkv
