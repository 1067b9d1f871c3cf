// SPDX-License-Identifier: GPL-2.0-or-later
// Where a run's frames folder goes: a new folder, or an empty one that is there, looked at
// before anything is created. One file per platform.
#pragma once

#include <string>

#include "host/files/frames_folder.h"

namespace zkv {

// The folder dir as --frames names it. Throws OutputError with one line for a file, a folder
// that is not empty, a missing parent and a folder that cannot be written. Called by the run's
// output plan.
FramesTarget planFrames(const std::string& dir);

}  // namespace zkv
