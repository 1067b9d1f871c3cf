// Putting the scaled picture on the window: through the window surface, updating only the
// rectangles that changed (on X11 shared-memory puts of those rows), or through a renderer's
// streaming texture in the drawable's own pixels, which display sync presents on every refresh.
#pragma once

#include <SDL.h>

#include <memory>

#include "machine/screen.h"

namespace zkv {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws what changed since the last show and presents it if anything changed or the window
  // needs it again; with always_present it presents in any case (one present per refresh under
  // display sync, which blocks until the refresh). Called by the window for each frame shown;
  // costs in proportion to the area that changed, plus the present.
  virtual void show(const Screen& screen, bool always_present) = 0;
  // The drawable changed size: the next show rebuilds its buffers and redraws everything.
  virtual void resized() = 0;
  // The desktop lost the window's content: the next show presents everything again.
  virtual void exposed() = 0;
};

// The window surface; null where it cannot serve (not 32-bit, not in the drawable's own pixels
// as on a scaled desktop, no surface at all). Called once when the window is set up.
std::unique_ptr<Presenter> makeSurfacePresenter(SDL_Window* window);
// A streaming texture on the renderer, copied 1:1 into the drawable's pixels. The renderer stays
// the caller's. Called once when the window is set up.
std::unique_ptr<Presenter> makeTexturePresenter(SDL_Renderer* renderer);

}  // namespace zkv
