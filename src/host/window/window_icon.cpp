// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/window_icon.h"

#include <png.h>

#include <memory>
#include <vector>

#include "window_icon_png.h"  // generated: window_icon_png[], from the SVG

namespace zkv {

namespace {

// Decodes the built-in PNG to RGBA pixels in memory, wraps them in an SDL surface and hands that
// to the window; a failure at any step before the last leaves the icon as it was.
struct SurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}  // namespace

void setWindowIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, window_icon_png, sizeof window_icon_png) == 0) {
    return;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  // The surface borrows the pixels instead of copying them, so the vector must outlive it. The
  // pitch is in bytes: 256 for a row of 64 pixels.
  std::unique_ptr<SDL_Surface, SurfaceFree> icon(SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32));
  if (icon) SDL_SetWindowIcon(window, icon.get());
}

}  // namespace zkv
