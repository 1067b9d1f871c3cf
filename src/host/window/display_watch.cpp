// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/display_watch.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Xlib after the project's headers: its macros (None, Status, Bool) clash with their names.
#include <SDL_syswm.h>
#if ZKV_WINDOW_X11 && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#define ZKV_WATCH_X11 1
#endif

namespace zkv {

namespace {

#ifdef ZKV_WATCH_X11
// Xlib's default prints "XIO: fatal IO error" and its exit handler ends the process; here the
// loss is noted and Xlib returns to its caller, whose calls from then on fail at once.
extern "C" int ignoreIoError(Display*) {
  return 0;
}

extern "C" void noteIoError(Display*, void* lost) {
  *static_cast<bool*>(lost) = true;
}
#endif

// libwayland-client's wl_display_get_error, from the copy SDL has loaded (SDL loads it at run
// time, so the program does not link it): non-zero once the compositor's connection failed.
using WaylandGetError = int (*)(void*);

WaylandGetError waylandGetError() {
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  auto get_error = reinterpret_cast<WaylandGetError>(dlsym(library, "wl_display_get_error"));
  dlclose(library);  // SDL's own reference keeps it loaded
  return get_error;
}

}  // namespace

bool localDisplayIsThere() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] != ':') return false;
  struct stat socket {};
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(std::atoi(display + 1));
  return stat(path.c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

void DisplayWatch::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return;
#ifdef ZKV_WATCH_X11
  if (info.subsystem == SDL_SYSWM_X11) {
    XSetIOErrorHandler(ignoreIoError);
    XSetIOErrorExitHandler(info.info.x11.display, noteIoError, &x11_lost_);
  }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    wayland_get_error_ = waylandGetError();
    if (wayland_get_error_ != nullptr) wayland_display_ = info.info.wl.display;
  }
#endif
}

bool DisplayWatch::lost() const {
  if (x11_lost_) return true;
  return wayland_display_ != nullptr && wayland_get_error_(wayland_display_) != 0;
}

}  // namespace zkv
