// SPDX-License-Identifier: GPL-2.0-or-later
// Putting the scaled picture on the window: through the window surface, updating only the
// rectangles that changed (on X11 shared-memory puts of those rows), or through a renderer's
// streaming texture in the drawable's own pixels, which display sync presents on every refresh.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/picture/scale_mode.h"
#include "machine/screen.h"

namespace zkv {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws what changed since the last draw into the presenter's own pixels (the window surface,
  // or the texture), not on show yet. Called by the window for each frame before the wait for
  // its time, so that the present at that time is quick; costs in proportion to the change.
  virtual void draw(const Screen& screen) = 0;
  // Shows what was drawn: the areas that changed, or everything after a resize or an expose;
  // with always, even when nothing changed (one present per refresh under display sync, which
  // waits for the refresh). Called by the window at the frame's time.
  virtual void present(bool always) = 0;
  // The drawable changed size: the next present rebuilds its buffers and redraws everything.
  virtual void resized() = 0;
  // The desktop lost the window's content: the next present shows everything again.
  virtual void exposed() = 0;
  // The on-screen display's line over the picture, empty for none; a change redraws the picture
  // under it at the next draw. Called by the window at each frame and while paused.
  virtual void setOverlay(const std::string& text) = 0;
};

// The window surface; null where it cannot serve (not 32-bit, not in the drawable's own pixels
// as on a scaled desktop, no surface at all). Called once when the window is set up.
std::unique_ptr<Presenter> makeSurfacePresenter(SDL_Window* window, ScaleMode scale);
// A streaming texture on the renderer, copied 1:1 into the drawable's pixels. The renderer stays
// the caller's. Called once when the window is set up.
std::unique_ptr<Presenter> makeTexturePresenter(SDL_Renderer* renderer, ScaleMode scale);

}  // namespace zkv
