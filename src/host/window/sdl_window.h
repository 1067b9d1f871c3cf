// SPDX-License-Identifier: GPL-2.0-or-later
// The show's window: SDL's video started on a real display, the window titled "ZU KLOMB VRANT"
// at the largest 4:3 size within about three quarters of the desktop, resizable, fullscreen on
// the desktop at will (pointer hidden there), and the presenter that puts frames on it.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/picture/scale_mode.h"
#include "host/sdl/sdl_handles.h"
#include "host/sync/sync_choice.h"
#include "host/sync/sync_mode.h"
#include "host/window/display_watch.h"
#include "host/window/sdl_presenter.h"
#include "machine/screen.h"

namespace zkv {

class SdlWindow {
 public:
  // Starts SDL's video and opens the window. Throws NoDisplayError where there is no display
  // (SDL fails, or falls back on its offscreen or dummy driver unasked), std::runtime_error if
  // the window cannot be made. Called once by runWindow.
  // fullscreen: start in desktop fullscreen; scale: how the picture fills the window.
  SdlWindow(bool fullscreen, ScaleMode scale);
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Decides how to pace the show, measuring the display's vsync where display sync may be
  // taken (about 0.7 s), and sets up the presenter to match. Called once, before the run.
  SyncPlan setUpPacing(SyncMode mode);

  // Draws the frame to be shown next, not on show yet. Called by the realtime host at each
  // frame start, before it waits; costs in proportion to what changed.
  // Once the display has gone, nothing is drawn or shown any more (every call would fail).
  void draw(const Screen& screen) {
    if (!displayLost()) presenter_->draw(screen);
  }
  // Shows what was drawn: only what changed, and nothing if nothing changed (exact pacing).
  // Called by the realtime host at the frame's time.
  void present() {
    if (!displayLost()) presenter_->present(false);
  }
  // Shows what was drawn on `refreshes` refreshes of the display, waiting for each (display
  // pacing).
  void presentOnRefreshes(int refreshes);
  // Follows a resize or an expose of the window. Called by the host's event loop.
  void handleEvent(const SDL_WindowEvent& event);
  // Desktop fullscreen on and off; the pointer is hidden in fullscreen. Alt+Enter and F11.
  // Where no window manager runs (plain X), the window fills the display by itself.
  void toggleFullscreen();
  // The window's title. Called by the realtime host when the scene changes.
  void setTitle(const std::string& title);
  // The on-screen display's line (empty for none), drawn over the picture at the next draw.
  void setOverlay(const std::string& text) { presenter_->setOverlay(text); }
  // Draws again what was drawn last (a new overlay on a paused picture).
  void redraw(const Screen& screen) { presenter_->draw(screen); }
  // True once the display has gone away (see DisplayWatch). Polled by the host at every frame.
  bool displayLost() const { return watch_.lost(); }
  // Waits up to timeout_ms for an event, without taking it. SDL waits on the display's
  // connection only while a window is on show; for a hidden or minimised one it would poll
  // every millisecond, so there it sleeps the time out instead, at most 10 ms. Called by the
  // realtime host while paused.
  void waitForEvent(int timeout_ms);

 private:
  // The refresh rate measured over some presents through vsync, 0 if presents do not wait.
  double measureVsync();
  // Fullscreen on: SDL's desktop fullscreen where a window manager honours it, else the
  // window made borderless and laid over the whole display. Called by toggleFullscreen and
  // for --fullscreen.
  void enterFullscreen();
  // Fullscreen off, the way it was entered: back to the size and place before it.
  void leaveFullscreen();

  // How the window is fullscreen now.
  enum class Fullscreen { off, desktop, filled };

  DisplayWatch watch_;  // first, so that it outlives the display connection video_ closes
  SdlSubsystem video_;
  SdlWindowHandle window_;
  SdlRendererHandle renderer_;  // only when the presenter is a texture, or to measure vsync
  std::unique_ptr<Presenter> presenter_;
  Fullscreen fullscreen_ = Fullscreen::off;
  SDL_Rect windowed_{};  // the window's place and size before it filled the display
  ScaleMode scale_;
  std::string title_;
};

}  // namespace zkv
