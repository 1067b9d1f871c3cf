// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/sdl_window.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/picture/integer_fit.h"
#include "host/picture/on_screen_display.h"
#include "host/picture/picture_scaler.h"
#include "host/window/window_icon.h"
#include "host/window/x11_title.h"

// SDL's handles of the X display, and Xlib to read the root window's properties: after the
// project's headers, as Xlib's macros (None, Status, Bool) would clash with their names.
#include <SDL_syswm.h>
#if ZKV_WINDOW_X11 && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define ZKV_READ_X11 1
#endif

namespace zkv {

namespace {

// Names what was tried: the display (X11's DISPLAY, Wayland's WAYLAND_DISPLAY) or the video
// driver asked for (SDL_VIDEODRIVER), so that a wrong setting is plain to see. The values are
// quoted as file names are, so that the message stays one line with no escape codes in it.
std::string noDisplayMessage(const char* driver) {
  std::string tried;
  const auto add = [&](const char* name, const char* value) {
    if (!tried.empty()) tried += ", ";
    tried += std::string(name) + "=" +
             (value != nullptr && value[0] != 0 ? quotedName(value) : "(unset)");
  };
  if (const char* asked = std::getenv("SDL_VIDEODRIVER")) add("SDL_VIDEODRIVER", asked);
  add("DISPLAY", std::getenv("DISPLAY"));
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) add("WAYLAND_DISPLAY", wayland);
  if (driver != nullptr) tried += ", video driver " + quotedName(driver);
  return "no display to open a window on (tried " + tried +
         "); render without one with --headless and --frames DIR, --wav FILE or --record FILE";
}

// SDL falls back on drivers that show nothing where there is no display; those count as
// none unless the user asked for one of them by name. Returns why there is no display, or
// nothing where there is one.
std::optional<std::string> missingDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return noDisplayMessage(nullptr);
  const bool shows_nothing =
      strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0 ||
      strcasecmp(driver, "evdev") == 0;  // the dummy driver with keyboard input
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool asked_for_it = asked != nullptr && strcasecmp(asked, driver) == 0;
  if (shows_nothing && !asked_for_it) return noDisplayMessage(driver);
  return std::nullopt;
}

// How often, and how far apart, a display that is there is tried before the program gives up.
constexpr int display_attempts = 30;
constexpr Uint32 display_retry_ms = 100;

// Without XDG_RUNTIME_DIR no Wayland compositor can be reached, and libwayland, asked to look
// for one, prints a line of its own on stderr; so SDL is asked to leave Wayland out then. The
// user's own choice of drivers (SDL_VIDEODRIVER) stands. Returns the flags for SDL's video.
Uint32 chooseVideoDrivers() {
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  if (std::getenv("SDL_VIDEODRIVER") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr ||
      (wayland_display != nullptr && wayland_display[0] == '/')) {
    return SDL_INIT_VIDEO;
  }
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (strcasecmp(name, "wayland") == 0) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  return SDL_INIT_VIDEO;
}

// The largest 4:3 size that fits about three quarters of the desktop.
PixelRect defaultSize() {
  SDL_Rect desktop{0, 0, 1280, 960};
  SDL_GetDisplayBounds(0, &desktop);
  return fitPicture(std::max(desktop.w * 3 / 4, 320), std::max(desktop.h * 3 / 4, 240));
}

// Drivers whose own window surface is updated rectangle by rectangle.
bool surfaceUpdatesRectangles() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && (strcmp(driver, "x11") == 0 || strcmp(driver, "windows") == 0);
}

// Whether a window manager could make the window fullscreen. On X11 one that does sets
// _NET_SUPPORTING_WM_CHECK on the root window; without it nobody acts on SDL's
// _NET_WM_STATE_FULLSCREEN, and the window keeps its size while SDL takes it for the
// desktop's. Other video drivers have their compositor or system do it.
bool windowManagerRuns(SDL_Window* window) {
#ifdef ZKV_READ_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;  // no client ever named it
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &left, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type == XA_WINDOW && count == 1;
#else
  (void)window;
  return true;
#endif
}

}  // namespace

SdlWindow::SdlWindow(bool fullscreen, ScaleMode scale) : scale_(scale) {
  const Uint32 flags = chooseVideoDrivers();
  std::optional<std::string> missing;
  for (int attempt = 1;; ++attempt) {
    video_.emplace(flags);
    missing = video_->ok() ? missingDisplay() : noDisplayMessage(nullptr);
    if (!missing || attempt == display_attempts || !localDisplayIsThere()) break;
    video_.reset();
    SDL_Delay(display_retry_ms);
  }
  if (missing) throw NoDisplayError(*missing);
  // The window surface itself, not SDL's texture stand-in for it: that would send the whole
  // window at every update instead of the rows that changed.
  if (surfaceUpdatesRectangles()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const PixelRect size = defaultSize();
  window_.reset(SDL_CreateWindow(
      "ZU KLOMB VRANT", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN));
  if (!window_) sdlFail("cannot open the window");
  watch_.watch(window_.get());
  SDL_SetWindowMinimumSize(window_.get(), 80, 60);
  setWindowIcon(window_.get());
  if (fullscreen) enterFullscreen();
}

std::size_t SdlWindow::statusColumns() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
  const PixelRect picture = fitPictureFor(scale_, w, h);
  return osdColumns(picture.width, picture.height);
}

void SdlWindow::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_.get(), title.c_str());
  setX11Title(window_.get(), title);
}

SyncPlan SdlWindow::setUpPacing(SyncMode mode) {
  SDL_DisplayMode display{};
  const int index = SDL_GetWindowDisplayIndex(window_.get());
  const int reported_hz =
      SDL_GetCurrentDisplayMode(std::max(index, 0), &display) == 0 ? display.refresh_rate : 0;
  double measured_hz = 0;
  if (shouldMeasureVsync(mode, reported_hz)) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (renderer_) measured_hz = measureVsync();
  }
  SyncPlan plan = chooseSync(mode, measured_hz);
  if (renderer_) {
    if (!plan.display) SDL_RenderSetVSync(renderer_.get(), 0);
    presenter_ = makeTexturePresenter(renderer_.get(), scale_);
    return plan;
  }
  if (surfaceUpdatesRectangles()) presenter_ = makeSurfacePresenter(window_.get(), scale_);
  if (!presenter_) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) sdlFail("cannot draw the window");
    presenter_ = makeTexturePresenter(renderer_.get(), scale_);
  }
  return plan;
}

double SdlWindow::measureVsync() {
  // Presents of a black window; the first few settle the window on the desktop.
  constexpr int settle = 8;
  constexpr int measured = 36;
  using Clock = std::chrono::steady_clock;
  std::vector<double> intervals_s;
  Clock::time_point last{};
  for (int i = 0; i < settle + measured; ++i) {
    SDL_PumpEvents();
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderPresent(renderer_.get());
    const Clock::time_point now = Clock::now();
    if (i > settle) intervals_s.push_back(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  std::vector<double> sorted = intervals_s;
  std::sort(sorted.begin(), sorted.end());
  const double median_s = sorted[sorted.size() / 2];
  if (median_s < 0.002) return 0;  // presents that do not wait for a refresh
  // The mean of the intervals near the median: precise, and blind to a missed refresh.
  double sum_s = 0;
  int count = 0;
  for (const double s : intervals_s) {
    if (s > median_s * 0.75 && s < median_s * 1.25) {
      sum_s += s;
      ++count;
    }
  }
  return count / sum_s;
}

void SdlWindow::waitForEvent(int timeout_ms) {
  constexpr int hidden_wait_ms = 10;
  if (displayLost()) return;  // nothing more will come; the host ends the run
  if ((SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
    SDL_Delay(static_cast<Uint32>(std::min(timeout_ms, hidden_wait_ms)));
    return;
  }
  SDL_WaitEventTimeout(nullptr, timeout_ms);
}

void SdlWindow::presentOnRefreshes(int refreshes) {
  if (displayLost()) return;
  for (int i = 0; i < refreshes; ++i) presenter_->present(true);
}

void SdlWindow::handleEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:  // another monitor may have other pixels
      presenter_->resized();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      presenter_->exposed();
      break;
    default:
      break;
  }
}

void SdlWindow::toggleFullscreen() {
  if (fullscreen_ == Fullscreen::off) {
    enterFullscreen();
  } else {
    leaveFullscreen();
  }
  presenter_->resized();
}

void SdlWindow::enterFullscreen() {
  SDL_Window* window = window_.get();
  if (windowManagerRuns(window)) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    fullscreen_ = Fullscreen::desktop;
  } else {
    SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
    SDL_Rect bounds{0, 0, windowed_.w, windowed_.h};
    SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &bounds);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_RaiseWindow(window);
    fullscreen_ = Fullscreen::filled;
  }
  SDL_ShowCursor(SDL_DISABLE);
}

void SdlWindow::leaveFullscreen() {
  SDL_Window* window = window_.get();
  if (fullscreen_ == Fullscreen::desktop) {
    SDL_SetWindowFullscreen(window, 0);
  } else {
    SDL_SetWindowSize(window, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    SDL_SetWindowBordered(window, SDL_TRUE);
  }
  fullscreen_ = Fullscreen::off;
  SDL_ShowCursor(SDL_ENABLE);
}

}  // namespace zkv
