// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/cli/exit_errors.h"

namespace zkv {

namespace {

// A resize can only reach a flag; the host polls it at every frame.
volatile std::sig_atomic_t resize_pending = 0;

extern "C" void onResize(int) {
  resize_pending = 1;
}

// The alternate screen (the shell's screen comes back untouched), no line wrap, no cursor.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[2J";
// Attributes reset, wrap and cursor back, the normal screen.
constexpr std::string_view leave_sequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

TerminalSession::TerminalSession() {
  if (!standardOutputIsTerminal()) {
    throw NoDisplayError("--terminal needs a terminal on standard output");
  }
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    in_fd_ = STDIN_FILENO;
    termios raw = saved_;
    // Every key as it is typed, unechoed, and Ctrl+C, Ctrl+Z and Ctrl+\ as bytes for the show.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | BRKINT | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(in_fd_, TCSANOW, &raw) == 0;
  }
  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  resize_pending = 0;
  write(enter_sequence);
}

TerminalSession::~TerminalSession() {
  write(leave_sequence);
  signal(SIGWINCH, SIG_DFL);
  if (raw_) tcsetattr(in_fd_, TCSADRAIN, &saved_);
}

TerminalSize TerminalSession::size() const {
  TerminalSize size;
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.cols = ws.ws_col;
    size.rows = ws.ws_row;
    size.width_px = ws.ws_xpixel;
    size.height_px = ws.ws_ypixel;
  }
  return size;
}

bool TerminalSession::resized() {
  if (resize_pending == 0) return false;
  resize_pending = 0;
  return true;
}

void TerminalSession::write(std::string_view bytes) {
  while (!bytes.empty() && !gone_) {
    const ssize_t written = ::write(out_fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{out_fd_, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      gone_ = true;  // hung up (EIO) or closed: nothing to draw on any more
      return;
    }
    bytes_written_ += static_cast<unsigned long long>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string TerminalSession::readKeys() {
  std::string bytes;
  if (in_fd_ < 0) return bytes;
  char buffer[256];
  for (;;) {
    pollfd in{in_fd_, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || (in.revents & POLLIN) == 0) break;
    const ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace zkv
