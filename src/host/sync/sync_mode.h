// SPDX-License-Identifier: GPL-2.0-or-later
// --sync: what paces emulated time in a realtime run.
#pragma once

namespace zkv {

enum class SyncMode { automatic, display, exact };

}  // namespace zkv
