// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/sdl_presenter.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/picture/integer_fit.h"
#include "host/picture/on_screen_display.h"
#include "host/picture/picture_scaler.h"
#include "host/sdl/sdl_handles.h"

namespace zkv {

namespace {

// Two presenters put the scaled picture on a window, one through the window surface and one
// through a renderer's texture. In both, draw keeps the screen, scales what changed into pixels
// and notes it, and present shows it. A resize only marks the buffers as out of date; the next
// present rebuilds them and draws the kept screen again, so a draw in between just stores its
// screen. The overlay is drawn last, over the picture.
SDL_Rect toSdl(const PixelRect& rect, int dx, int dy) {
  return SDL_Rect{rect.x + dx, rect.y + dy, rect.width, rect.height};
}

class SurfacePresenter final : public Presenter {
 public:
  SurfacePresenter(SDL_Window* window, ScaleMode scale) : window_(window), scale_(scale) {}

  void draw(const Screen& screen) override {
    drawn_ = screen;
    if (surface_ == nullptr || !scaler_) return;
    if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) sdlFail("cannot draw the window");
    // Address of the picture's top left pixel. The pitch is in bytes and may exceed the row's
    // pixels: at x 10, y 20 with a pitch of 2560, the offset is 20 * 2560 + 10 * 4 = 51240 bytes.
    auto* base = static_cast<std::uint8_t*>(surface_->pixels) +
                 static_cast<std::ptrdiff_t>(picture_.y) * surface_->pitch +
                 static_cast<std::ptrdiff_t>(picture_.x) * 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(base);
    // The scaler's rectangles count from the picture's corner, so they are moved by its origin to
    // become window coordinates.
    for (const PixelRect& r : scaler_->draw(screen, pixels, surface_->pitch / 4)) {
      changed_.push_back(toSdl(r, picture_.x, picture_.y));
    }
    if (!overlay_.empty()) {
      const PixelRect r = drawOsdText(overlay_, pixels, surface_->pitch / 4, picture_.width,
                                      picture_.height, layout_);
      changed_.push_back(toSdl(r, picture_.x, picture_.y));
    }
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  }

  void setOverlay(const std::string& text) override {
    if (text == overlay_) return;
    overlay_ = text;
    // The scaler must draw the picture afresh, or the old text would stay where the screen did not
    // change.
    if (scaler_) scaler_->redrawAll();
  }

  void present(bool always) override {
    // Sizes are compared with those stored by the last rebuild, which catches changes that
    // resized() was not called for.
    if (surface_ == nullptr || windowSizeChanged()) {
      rebuild();
      draw(drawn_);
    }
    // A whole update also shows the black borders, which no changed rectangle covers.
    if (whole_ || always) {
      if (SDL_UpdateWindowSurface(window_) != 0) sdlFail("cannot show the window");
      whole_ = false;
    } else if (!changed_.empty() &&
               SDL_UpdateWindowSurfaceRects(window_, changed_.data(),
                                            static_cast<int>(changed_.size())) != 0) {
      sdlFail("cannot show the window");
    }
    // A whole update has shown these areas too, so the list is emptied either way.
    changed_.clear();
  }

  // The window owns the surface, so the pointer is dropped and nothing is freed.
  void resized() override { surface_ = nullptr; }
  void exposed() override { whole_ = true; }

  // Takes the window's surface and fits the picture into it. Called on creation and after
  // every resize; returns false where its pixels are not 32-bit.
  bool rebuild() {
    // Done first, so that an early return leaves no scaler and draw writes nothing.
    scaler_.reset();
    changed_.clear();
    SDL_GetWindowSizeInPixels(window_, &built_w_, &built_h_);
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) sdlFail("cannot draw the window");
    const SDL_PixelFormat* format = surface_->format;
    if (format->BytesPerPixel != 4) return false;
    // Borders are blackened once here, as draw fills only the picture's area.
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(format, 0, 0, 0));
    picture_ = fitPictureFor(scale_, surface_->w, surface_->h);
    // Colours are packed by the surface's own shifts, as its channel order depends on the window.
    layout_ = PixelLayout{format->Rshift, format->Gshift, format->Bshift};
    // With no room for a picture there is no scaler, and draw only keeps the screen.
    if (picture_.width > 0 && picture_.height > 0) {
      scaler_.emplace(picture_.width, picture_.height, layout_);
    }
    whole_ = true;
    return true;
  }
  // The window may change size without an event (fullscreen with no window manager).
  bool windowSizeChanged() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return w != built_w_ || h != built_h_;
  }
  // Whether the surface has the drawable's own pixels (not so on some scaled desktops).
  bool inDrawablePixels() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return surface_ != nullptr && surface_->w == w && surface_->h == h;
  }

 private:
  SDL_Window* window_;
  ScaleMode scale_;
  int built_w_ = 0;
  int built_h_ = 0;
  SDL_Surface* surface_ = nullptr;  // owned by the window
  PixelRect picture_;
  PixelLayout layout_;
  std::string overlay_;
  std::optional<PictureScaler> scaler_;
  Screen drawn_;                   // to draw again after a resize
  std::vector<SDL_Rect> changed_;  // drawn, not yet presented
  bool whole_ = true;
};

// Scales into its own pixels and uploads the changed parts to the texture. As each present
// composes the full frame, a single flag replaces the list of rectangles.
class TexturePresenter final : public Presenter {
 public:
  TexturePresenter(SDL_Renderer* renderer, ScaleMode scale) : renderer_(renderer), scale_(scale) {}

  void draw(const Screen& screen) override {
    drawn_ = screen;
    if (stale_ || !scaler_) return;
    std::vector<PixelRect> rects = scaler_->draw(screen, pixels_.data(), picture_.width);
    if (!overlay_.empty()) {
      // Shifts 16, 8 and 0 are red, green and blue in ARGB8888, the texture's format; the scaler
      // gets the same.
      rects.push_back(drawOsdText(overlay_, pixels_.data(), picture_.width, picture_.width,
                                  picture_.height, PixelLayout{16, 8, 0}));
    }
    for (const PixelRect& r : rects) {
      if (r.width <= 0 || r.height <= 0) continue;
      const SDL_Rect rect = toSdl(r, 0, 0);
      // First pixel of the rectangle: with a picture 640 wide, x 8 and y 2 give index 1288. The
      // pitch passed on is the full picture row, so the upload steps over the pixels beside the
      // rectangle.
      const std::uint32_t* from = &pixels_[static_cast<std::size_t>(r.y) * picture_.width + r.x];
      if (SDL_UpdateTexture(texture_.get(), &rect, from, picture_.width * 4) != 0) {
        sdlFail("cannot draw the window");
      }
      changed_ = true;
    }
  }

  void setOverlay(const std::string& text) override {
    if (text == overlay_) return;
    overlay_ = text;
    if (scaler_) scaler_->redrawAll();
  }

  void present(bool always) override {
    if (stale_ || outputSizeChanged()) {
      rebuild();
      draw(drawn_);
    }
    // With always set, an unchanged picture is presented too, which keeps the caller in step with
    // the display under vsync.
    if (!always && !whole_ && !changed_) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // SDL does not keep the back buffer's content after a present, so every frame starts from
    // black, which also makes the borders.
    SDL_RenderClear(renderer_);
    if (texture_) {
      // The texture was made at this very size, so the copy does not scale.
      const SDL_Rect target{picture_.x, picture_.y, picture_.width, picture_.height};
      SDL_RenderCopy(renderer_, texture_.get(), nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
    whole_ = false;
    changed_ = false;
  }

  void resized() override { stale_ = true; }
  void exposed() override { whole_ = true; }

 private:
  void rebuild() {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) sdlFail("cannot draw the window");
    output_w_ = w;
    output_h_ = h;
    picture_ = fitPictureFor(scale_, w, h);
    texture_.reset();
    scaler_.reset();
    // An empty picture gets no texture, and present then shows plain black.
    if (picture_.width > 0 && picture_.height > 0) {
      texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, picture_.width,
                                       picture_.height));
      if (!texture_) sdlFail("cannot draw the window");
      pixels_.assign(static_cast<std::size_t>(picture_.width) * picture_.height, 0);
      scaler_.emplace(picture_.width, picture_.height, PixelLayout{16, 8, 0});
    }
    stale_ = false;
    whole_ = true;
  }

  // The drawable may change size without an event (fullscreen with no window manager).
  bool outputSizeChanged() const {
    int w = 0;
    int h = 0;
    // A failed query counts as no change, while in rebuild it is an error.
    return SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && (w != output_w_ || h != output_h_);
  }

  SDL_Renderer* renderer_;
  ScaleMode scale_;
  int output_w_ = 0;
  int output_h_ = 0;
  std::string overlay_;
  SdlTextureHandle texture_;
  PixelRect picture_;
  std::optional<PictureScaler> scaler_;
  std::vector<std::uint32_t> pixels_;
  Screen drawn_;  // to draw again after a resize
  // Starts true, so the first present creates the texture.
  bool stale_ = true;
  bool whole_ = true;
  bool changed_ = false;
};

}  // namespace

std::unique_ptr<Presenter> makeSurfacePresenter(SDL_Window* window, ScaleMode scale) {
  // Tried here first, so that a window without a surface gives null instead of reaching sdlFail in
  // rebuild.
  if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
  auto presenter = std::make_unique<SurfacePresenter>(window, scale);
  // The order matters: inDrawablePixels looks at the surface that rebuild takes. A 1280x960
  // surface on a 2560x1920 drawable is turned down.
  if (!presenter->rebuild() || !presenter->inDrawablePixels()) return nullptr;
  return presenter;
}

// The presenter keeps only the pointer, so the renderer must outlive it.
std::unique_ptr<Presenter> makeTexturePresenter(SDL_Renderer* renderer, ScaleMode scale) {
  return std::make_unique<TexturePresenter>(renderer, scale);
}

}  // namespace zkv
