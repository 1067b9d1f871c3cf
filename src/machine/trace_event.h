// SPDX-License-Identifier: GPL-2.0-or-later
// One entry of the event trace: what happened in the emulated machine and at which cycle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/timing.h"

namespace zkv {

struct TraceField {
  std::string_view name;
  std::variant<std::int64_t, bool, std::string> value;
};

struct TraceEvent {
  std::string_view event;
  Cycle cycle = 0;
  std::vector<TraceField> fields;
};

}  // namespace zkv
