// SPDX-License-Identifier: GPL-2.0-or-later
// How the window paces, starts and scales: --sync, --fullscreen, --scale.
#pragma once

#include "host/picture/scale_mode.h"
#include "host/sync/sync_mode.h"

namespace zkv {

struct WindowSettings {
  SyncMode sync = SyncMode::automatic;
  bool fullscreen = false;
  ScaleMode scale = ScaleMode::sharp;
};

}  // namespace zkv
