// SPDX-License-Identifier: GPL-2.0-or-later
// Hears the window's display going away (the X server ending, the Wayland compositor quitting),
// so that the run ends as a hang-up ends it, outputs whole, instead of Xlib's exit(1) in the
// middle of a frame.
#pragma once

#include <SDL.h>

namespace zkv {

// Whether the environment names a local X display whose socket is there: a server coming up,
// or one that a busy machine slows down, may turn its first clients away for a moment, and
// SdlWindow tries again while this holds. On Windows, whose desktop is there from the start,
// it never holds.
bool localDisplayIsThere();

class DisplayWatch {
 public:
  DisplayWatch() = default;
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Starts listening on `window`'s display connection: on X11, Xlib's I/O error handlers are
  // made to note the loss and return instead of printing and exiting. The watch must outlive
  // the connection (Xlib keeps a pointer to it). Called once by SdlWindow after the window opens.
  void watch(SDL_Window* window);
  // True once the display has gone. Polled by the window host at every frame and when SDL
  // says quit (which is how SDL reports a Wayland compositor that went away).
  bool lost() const;

 private:
  // Set from Xlib's I/O error exit handler, on the thread that called into Xlib.
  bool x11_lost_ = false;
  void* wayland_display_ = nullptr;            // SDL's wl_display, where the window is on Wayland
  int (*wayland_get_error_)(void*) = nullptr;  // libwayland-client's wl_display_get_error
};

}  // namespace zkv
