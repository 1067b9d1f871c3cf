// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal session on the Windows console: virtual terminal sequences on output, with no
// automatic return after a newline, UTF-8 output; key events read as a terminal's bytes, with
// the virtual terminal input mode where the console has it; the window's size polled. The
// console takes every write before it returns (and holds it while someone selects text in it),
// so the picture goes out on a thread of its own, and the host skips frames meanwhile as it does
// for a slow terminal. Everything is put back as it was when the session ends.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/base/exit_errors.h"
#include "host/run/stop_signals.h"
#include "host/terminal/console_keys.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_session.h"

namespace zkv {

namespace {

// The alternate screen (the shell's screen comes back untouched), no line wrap, no cursor.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[2J";
// Attributes reset, wrap and cursor back, the normal screen.
constexpr std::string_view leave_sequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// CAN, then ST: ends an escape sequence that was broken off.
constexpr std::string_view cancel_sequence = "\x18\x1b\\";
// The most written at once: a stop is seen between two slices.
constexpr std::size_t slice_bytes = 4096;

constexpr DWORD output_mode_wanted =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;

// The console's window (what shows of its buffer) in cells; 0 x 0 where there is none.
TerminalSize windowSize(HANDLE out) {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(out, &info) != 0) {
    size.cols = info.srWindow.Right - info.srWindow.Left + 1;
    size.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  return size;
}

}  // namespace

bool standardOutputIsTerminal() {
  return standardOutputUnfit().empty();
}

std::string standardOutputUnfit() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode) == 0) return "a console on standard output";
  // Asked by setting it: a console before Windows 10's refuses the mode. Put back at once.
  if (::SetConsoleMode(out, mode | output_mode_wanted) == 0) {
    return "a console that understands terminal sequences (Windows 10 or later)";
  }
  ::SetConsoleMode(out, mode);
  return {};
}

// The console's handles and modes as they were, and the thread that writes the picture.
struct TerminalSession::Platform {
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE in = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: standard input is no console
  DWORD saved_out_mode = 0;
  DWORD saved_in_mode = 0;
  UINT saved_output_cp = 0;
  bool taken = false;
  TerminalSize last_size;
  ConsoleKeyBytes keys;

  std::mutex mutex;
  std::condition_variable changed;
  std::string job;          // the bytes the writer writes now
  bool busy = false;        // it has a job
  bool breakable = false;   // this job is a frame that a stop or giveBack may break off
  bool break_off = false;   // giveBack asks for the frame's rest to be dropped
  bool broken_off = false;  // the last job stopped in the middle
  bool failed = false;      // a write failed: the console has gone
  bool quit = false;
  unsigned long long written = 0;
  std::thread writer;

  void write() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return busy || quit; });
      if (quit) return;
      std::size_t at = 0;
      broken_off = false;
      while (at < job.size() && !failed) {
        if (breakable && (break_off || stopSignalled())) {
          broken_off = true;
          break;
        }
        const DWORD slice = static_cast<DWORD>(std::min(job.size() - at, slice_bytes));
        const char* bytes = job.data() + at;
        lock.unlock();
        DWORD done = 0;
        const bool ok = ::WriteFile(out, bytes, slice, &done, nullptr) != 0;
        lock.lock();
        if (!ok) failed = true;
        at += done;
        written += done;
      }
      job.clear();
      busy = false;
      changed.notify_all();
    }
  }

  // Appends what the console's input holds now to `bytes`, as a terminal's bytes; false once the
  // console has gone.
  bool read(std::string& bytes) {
    if (in == INVALID_HANDLE_VALUE) return true;
    for (;;) {
      // Asked with a wait that does not wait: wine's console reads the Unix terminal behind it
      // only for a wait or a read, not for a count.
      if (::WaitForSingleObject(in, 0) != WAIT_OBJECT_0) return true;
      DWORD waiting = 0;
      if (::GetNumberOfConsoleInputEvents(in, &waiting) == 0) return false;
      if (waiting == 0) return true;
      INPUT_RECORD records[64];
      DWORD got = 0;
      if (::ReadConsoleInputW(in, records, static_cast<DWORD>(std::size(records)), &got) == 0) {
        return false;
      }
      for (DWORD k = 0; k < got; ++k) {
        // Sizes are polled; mouse, focus and menu events are not the show's.
        if (records[k].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = records[k].Event.KeyEvent;
        keys.add(
            {key.bKeyDown != 0, key.wVirtualKeyCode, static_cast<char16_t>(key.uChar.UnicodeChar),
             key.dwControlKeyState, std::max<int>(key.wRepeatCount, 1)},
            bytes);
      }
    }
  }

  // Hands `bytes` to the writer once it is free. Waits until it is done unless `frame`.
  void hand(std::string&& bytes, bool frame) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !busy; });
    job = std::move(bytes);
    busy = true;
    breakable = frame;
    changed.notify_all();
    if (!frame) changed.wait(lock, [&] { return !busy; });
  }
};

TerminalSession::TerminalSession() : platform_(std::make_unique<Platform>()) {
  if (const std::string unfit = standardOutputUnfit(); !unfit.empty()) {
    throw NoDisplayError("--terminal needs " + unfit);
  }
  Platform& console = *platform_;
  console.out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::GetConsoleMode(console.out, &console.saved_out_mode);
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (::GetConsoleMode(in, &console.saved_in_mode) != 0) console.in = in;
  console.saved_output_cp = ::GetConsoleOutputCP();
  console.last_size = windowSize(console.out);
  console.writer = std::thread([&console] { console.write(); });
  takeOver();
}

TerminalSession::~TerminalSession() {
  giveBack();
  Platform& console = *platform_;
  {
    std::lock_guard lock(console.mutex);
    console.quit = true;
  }
  console.changed.notify_all();
  console.writer.join();
}

void TerminalSession::takeOver() {
  Platform& console = *platform_;
  ::SetConsoleMode(console.out, console.saved_out_mode | output_mode_wanted);
  ::SetConsoleOutputCP(CP_UTF8);
  if (console.in != INVALID_HANDLE_VALUE) {
    // Every key as it is pressed, unechoed, Ctrl+C among them, and the window's size changes;
    // QuickEdit (selecting with the mouse) as the user had it.
    const DWORD kept = console.saved_in_mode & ENABLE_QUICK_EDIT_MODE;
    const DWORD raw = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | kept;
    // A console without virtual terminal input still gives the keys (console_keys.h).
    if (::SetConsoleMode(console.in, raw | ENABLE_VIRTUAL_TERMINAL_INPUT) == 0) {
      ::SetConsoleMode(console.in, raw);
    }
  }
  console.taken = true;
  writeAll(enter_sequence);
}

void TerminalSession::giveBack() {
  Platform& console = *platform_;
  if (!console.taken) return;
  // What is left of a frame is dropped; CAN ends whatever sequence a broken-off write left open.
  pending_.clear();
  {
    std::unique_lock lock(console.mutex);
    console.break_off = true;
    console.changed.wait(lock, [&] { return !console.busy; });
    console.break_off = false;
    if (console.broken_off) cut_short_ = true;
    console.broken_off = false;
  }
  if (cut_short_) {
    cut_short_ = false;
    writeAll(cancel_sequence);
  }
  writeAll(leave_sequence);
  ::SetConsoleMode(console.out, console.saved_out_mode);
  if (console.in != INVALID_HANDLE_VALUE) ::SetConsoleMode(console.in, console.saved_in_mode);
  ::SetConsoleOutputCP(console.saved_output_cp);
  console.taken = false;
}

// The writer's back-pressure paces the picture: Windows 10's console answers the cursor's
// position (whose answer reads like a key with modifiers) but no status report.
bool TerminalSession::pacedByAnswers() const {
  return false;
}

// No job control on the console: Ctrl+Z is the show's key, as in the window.
bool TerminalSession::takenBackAfterStop() {
  return false;
}

bool TerminalSession::suspendable() const {
  return false;
}

void TerminalSession::suspend() {}

TerminalSize TerminalSession::size() const {
  TerminalSize size = windowSize(platform_->out);
  if (size.cols <= 0 || size.rows <= 0) size = TerminalSize{};
  if (cell_width_px_ > 0 && cell_height_px_ > 0) {
    size.width_px = size.cols * cell_width_px_;
    size.height_px = size.rows * cell_height_px_;
  }
  return size;
}

bool TerminalSession::resized() {
  const TerminalSize now = windowSize(platform_->out);
  TerminalSize& last = platform_->last_size;
  if (now.cols == last.cols && now.rows == last.rows) return false;
  last = now;
  return true;
}

bool TerminalSession::backlogged() {
  flush();
  std::lock_guard lock(platform_->mutex);
  return platform_->busy || !pending_.empty();
}

void TerminalSession::flush() {
  Platform& console = *platform_;
  {
    std::lock_guard lock(console.mutex);
    bytes_written_ = console.written;
    if (console.failed) gone_ = true;
    if (console.busy) return;  // the console takes the rest later
  }
  if (gone_) pending_.clear();
  if (pending_.empty()) return;
  console.hand(std::move(pending_), true);
  pending_.clear();
}

void TerminalSession::writeAll(std::string_view bytes) {
  if (gone_ || bytes.empty()) return;
  Platform& console = *platform_;
  console.hand(std::string(bytes), false);
  std::lock_guard lock(console.mutex);
  bytes_written_ = console.written;
  if (console.failed) gone_ = true;
}

std::string TerminalSession::ask(std::string_view query, int timeout_ms,
                                 const std::function<bool(std::string_view)>& done) {
  std::string bytes;
  if (platform_->in == INVALID_HANDLE_VALUE) return bytes;
  writeAll(query);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done(bytes) && !gone_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::WaitForSingleObject(platform_->in, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
      break;
    }
    if (!platform_->read(bytes)) gone_ = true;
  }
  return bytes;
}

std::string TerminalSession::readKeys() {
  std::string bytes = std::move(put_back_);
  put_back_.clear();
  if (!platform_->read(bytes)) gone_ = true;
  return bytes;
}

}  // namespace zkv
