// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/picture/integer_fit.h"

namespace zkv {

PixelRect fitPictureFor(ScaleMode mode, int drawable_width, int drawable_height) {
  if (mode == ScaleMode::sharp) return fitPicture(drawable_width, drawable_height);
  // The widest multiple is tried first, so the first that fits is the largest. In 1920x1080, 6
  // across needs 1400 rows and 5 needs 1200; 4 across and 5 down gives 1280x1000 at (320, 40).
  for (int across = drawable_width / screen_width; across >= 1; --across) {
    const int down = (across * 6 + 2) / 5;  // round(1.2 * across)
    const int width = across * screen_width;
    const int height = down * screen_height;
    if (width <= drawable_width && height <= drawable_height) {
      return PixelRect{(drawable_width - width) / 2, (drawable_height - height) / 2, width, height};
    }
  }
  return fitPicture(drawable_width, drawable_height);
}

}  // namespace zkv
