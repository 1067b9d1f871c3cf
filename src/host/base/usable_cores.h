// SPDX-License-Identifier: GPL-2.0-or-later
// How many threads are worth starting: the frame workers' and the video encoders' count.
#pragma once

namespace zkv {

// The cores this process may run on (its CPU affinity, so taskset counts), at least 1.
unsigned usableCores();

}  // namespace zkv
