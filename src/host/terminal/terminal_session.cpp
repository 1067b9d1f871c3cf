// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "host/base/exit_errors.h"
#include "host/run/stop_signals.h"
#include "host/terminal/terminal_host.h"

namespace zkv {

struct TerminalSession::Platform {
  int in_fd = -1;  // -1: standard input is no terminal, so no keys
  int out_fd = 1;
  bool own_out_fd = false;  // out_fd was opened here (else it is standard output)
  termios saved{};
  bool raw = false;
};

namespace {

// Signals can only reach flags; the host polls them at every frame.
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t suspend_pending = 0;
volatile std::sig_atomic_t continued = 0;

extern "C" void onResize(int) {
  resize_pending = 1;
}
extern "C" void onSuspend(int) {
  suspend_pending = 1;
}
extern "C" void onContinue(int) {
  continued = 1;
}

void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// The alternate screen (the shell's screen comes back untouched), no line wrap, no cursor.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[2J";
// Attributes reset, wrap and cursor back, the normal screen.
constexpr std::string_view leave_sequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// CAN, then ST: ends an escape sequence or a sixel image that was broken off.
constexpr std::string_view cancel_sequence = "\x18\x1b\\";
// The most written at once: a stop signal is seen between two slices.
constexpr std::size_t slice_bytes = 4096;

}  // namespace

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

std::string standardOutputUnfit() {
  return standardOutputIsTerminal() ? std::string() : "a terminal on standard output";
}

TerminalSession::TerminalSession() : platform_(std::make_unique<Platform>()) {
  if (const std::string unfit = standardOutputUnfit(); !unfit.empty()) {
    throw NoDisplayError("--terminal needs " + unfit);
  }
  // The terminal opened afresh for the picture, so that its writes never wait (a slow link
  // makes the host skip frames instead) while standard output, which the shell shares, stays as
  // it was.
  if (const char* name = ttyname(STDOUT_FILENO)) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      platform_->out_fd = fd;
      platform_->own_out_fd = true;
    }
  }
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &platform_->saved) == 0)
    platform_->in_fd = STDIN_FILENO;
  handle(SIGWINCH, onResize);
  handle(SIGTSTP, onSuspend);
  handle(SIGCONT, onContinue);
  resize_pending = 0;
  suspend_pending = 0;
  continued = 0;
  takeOver();
}

TerminalSession::~TerminalSession() {
  giveBack();
  signal(SIGWINCH, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  if (platform_->own_out_fd) ::close(platform_->out_fd);
}

void TerminalSession::takeOver() {
  if (platform_->in_fd >= 0) {
    termios raw = platform_->saved;
    // Every key as it is typed, unechoed, and Ctrl+C, Ctrl+Z and Ctrl+\ as bytes for the host.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | BRKINT | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    platform_->raw = tcsetattr(platform_->in_fd, TCSANOW, &raw) == 0;
  }
  writeAll(enter_sequence);
}

void TerminalSession::giveBack() {
  // What is left of a frame is dropped; CAN ends whatever sequence a broken-off write left open
  // (a sixel image, a colour), so that the terminal reads what follows as it should.
  if (sent_ > 0) cut_short_ = true;
  pending_.clear();
  sent_ = 0;
  if (cut_short_) {
    cut_short_ = false;
    writeAll(cancel_sequence);
  }
  writeAll(leave_sequence);
  if (platform_->raw) tcsetattr(platform_->in_fd, TCSADRAIN, &platform_->saved);
  platform_->raw = false;
}

bool TerminalSession::takenBackAfterStop() {
  if (suspend_pending != 0) {
    suspend_pending = 0;
    // The shell gets its screen and line mode back, then the process stops as SIGTSTP's own
    // action would have stopped it; it goes on here after SIGCONT.
    giveBack();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    handle(SIGTSTP, onSuspend);
    continued = 0;
    takeOver();
    return true;
  }
  if (continued != 0) {
    // Stopped from outside (SIGSTOP), which cannot be caught: the shell may have written over
    // the picture and set its own modes.
    continued = 0;
    takeOver();
    return true;
  }
  return false;
}

TerminalSize TerminalSession::size() const {
  TerminalSize size;
  winsize ws{};
  if (ioctl(platform_->out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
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

bool TerminalSession::backlogged() {
  flush();
  return !pending_.empty();
}

void TerminalSession::flush() {
  // In slices, so that a stop signal breaks off a frame that a terminal on a blocking output
  // takes long over: the rest of it is dropped (the run is ending).
  while (sent_ < pending_.size() && !gone_ && !stopSignalled()) {
    const std::size_t slice = std::min(pending_.size() - sent_, slice_bytes);
    const ssize_t written = ::write(platform_->out_fd, pending_.data() + sent_, slice);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;  // the terminal takes the rest later
      gone_ = true;                 // hung up (EIO) or closed: nothing to draw on any more
      break;
    }
    bytes_written_ += static_cast<unsigned long long>(written);
    sent_ += static_cast<std::size_t>(written);
  }
  if (sent_ == pending_.size() || gone_) {
    pending_.clear();
    sent_ = 0;
  }
}

void TerminalSession::writeAll(std::string_view bytes) {
  while (!bytes.empty() && !gone_) {
    const ssize_t written = ::write(platform_->out_fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{platform_->out_fd, POLLOUT, 0};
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
  if (platform_->in_fd < 0 || !platform_->raw) return bytes;
  writeAll(query);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[256];
  while (!done(bytes) && !gone_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{platform_->in_fd, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((in.revents & (POLLHUP | POLLERR)) != 0 && (in.revents & POLLIN) == 0) {
      gone_ = true;
      break;
    }
    const ssize_t got = ::read(platform_->in_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool TerminalSession::pacedByAnswers() const {
  return true;
}

bool TerminalSession::suspendable() const {
  return true;
}

void TerminalSession::suspend() {
  kill(0, SIGTSTP);
}

std::string TerminalSession::readKeys() {
  std::string bytes = std::move(put_back_);
  put_back_.clear();
  if (platform_->in_fd < 0) return bytes;
  char buffer[256];
  for (;;) {
    pollfd in{platform_->in_fd, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) break;
    if ((in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (in.revents & POLLIN) == 0) {
      gone_ = true;  // the terminal hung up
      break;
    }
    if ((in.revents & POLLIN) == 0) break;
    const ssize_t got = ::read(platform_->in_fd, buffer, sizeof buffer);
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
