// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "host/base/exit_errors.h"
#include "host/run/stop_signals.h"
#include "host/terminal/terminal_host.h"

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
// CAN, then ST: ends an escape sequence or a sixel image that was broken off.
constexpr std::string_view cancel_sequence = "\x18\x1b\\";
// A slice of a frame written once the run is to end.
constexpr std::size_t slice_bytes = 4096;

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
  writeAll(enter_sequence);
}

TerminalSession::~TerminalSession() {
  // CAN ends whatever sequence a broken-off write left open (a sixel image, a colour), so that
  // the terminal reads what follows as it should.
  if (cut_short_) {
    cut_short_ = false;
    writeAll(cancel_sequence);
  }
  writeAll(leave_sequence);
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
  if ((size.width_px == 0 || size.height_px == 0) && cell_width_px_ > 0 && cell_height_px_ > 0) {
    size.width_px = size.cols * cell_width_px_;
    size.height_px = size.rows * cell_height_px_;
  }
  return size;
}

bool TerminalSession::resized() {
  if (resize_pending == 0) return false;
  resize_pending = 0;
  return true;
}

void TerminalSession::write(std::string_view bytes) {
  // In slices, so that a stop signal breaks off a frame that a slow terminal takes long over:
  // the rest of it is dropped (the run is ending), and the terminal's parser is reset at the end.
  bool started = false;
  while (!bytes.empty() && !gone_) {
    if (stopSignalled()) {
      cut_short_ = cut_short_ || started;
      return;
    }
    const std::size_t slice = std::min(bytes.size(), slice_bytes);
    writeAll(bytes.substr(0, slice));
    bytes.remove_prefix(slice);
    started = true;
  }
}

void TerminalSession::writeAll(std::string_view bytes) {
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

std::string TerminalSession::ask(std::string_view query, int timeout_ms,
                                 const std::function<bool(std::string_view)>& done) {
  std::string bytes;
  if (in_fd_ < 0 || !raw_) return bytes;
  writeAll(query);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[256];
  while (!done(bytes) && !gone_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{in_fd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((in.revents & (POLLHUP | POLLERR)) != 0 && (in.revents & POLLIN) == 0) {
      gone_ = true;
      break;
    }
    const ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::string TerminalSession::readKeys() {
  std::string bytes = std::move(put_back_);
  put_back_.clear();
  if (in_fd_ < 0) return bytes;
  char buffer[256];
  for (;;) {
    pollfd in{in_fd_, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) break;
    if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (in.revents & POLLIN) == 0) {
      gone_ = true;  // the terminal hung up
      break;
    }
    if ((in.revents & POLLIN) == 0) break;
    const ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      // Readable yet nothing to read: the end of input (EIO or 0 after a hang-up).
      gone_ = true;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace zkv
