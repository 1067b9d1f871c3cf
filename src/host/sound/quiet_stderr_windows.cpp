// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sound/quiet_stderr.h"

namespace zkv {

// WASAPI, DirectSound and winmm report through SDL's error string only.
QuietStderr::QuietStderr() = default;

QuietStderr::~QuietStderr() = default;

}  // namespace zkv
