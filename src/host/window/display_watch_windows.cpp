// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/display_watch.h"

namespace zkv {

// Windows' desktop does not go away under a running program: a session that ends closes the
// window, which SDL reports as a quit, as the user closing it would.
bool localDisplayIsThere() {
  return false;
}

void DisplayWatch::watch(SDL_Window*) {}

bool DisplayWatch::lost() const {
  return false;
}

}  // namespace zkv
