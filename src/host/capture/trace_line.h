// SPDX-License-Identifier: GPL-2.0-or-later
// The trace's format: one event as one JSON object. No files and no libraries, so that every
// host (the web page's too) writes the same lines.
#pragma once

#include <string>

#include "machine/trace_event.h"

namespace zkv {

// One event as its JSON line, without the newline. Called by the trace writers.
std::string traceLine(const TraceEvent& event);

}  // namespace zkv
