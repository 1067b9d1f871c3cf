// SPDX-License-Identifier: GPL-2.0-or-later
// How a run of the page stands: the page wakes only a waiting run.
#pragma once

namespace zkv {

enum class RunState { ready, running, waiting, ended, abandoned };

}  // namespace zkv
