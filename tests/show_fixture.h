// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for running the machine and the show inside a test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "show/show.h"

namespace zkv::testing {

// A trace event with its fields flattened to text, easy to compare in tests.
struct Event {
  std::string event;
  Cycle cycle = 0;
  std::map<std::string, std::string> fields;
  std::string field(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  long long number(const std::string& name) const { return std::stoll(field(name)); }
};

// Records trace events and lets a test look at every frame as it starts.
class Recorder : public MachineObserver {
 public:
  std::vector<Event> events;
  std::vector<Cycle> frame_cycles;
  std::function<void(std::uint64_t, Cycle, const Screen&)> on_frame;

  void frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) override {
    frame_cycles.push_back(cycle);
    if (on_frame) on_frame(frame, cycle, screen);
  }
  bool wantsTrace() const override { return true; }
  void traced(const TraceEvent& e) override {
    Event copy{std::string(e.event), e.cycle, {}};
    for (const auto& f : e.fields) {
      std::string text;
      if (const auto* n = std::get_if<std::int64_t>(&f.value)) {
        text = std::to_string(*n);
      } else if (const auto* b = std::get_if<bool>(&f.value)) {
        text = *b ? "true" : "false";
      } else {
        text = std::get<std::string>(f.value);
      }
      copy.fields[std::string(f.name)] = text;
    }
    events.push_back(std::move(copy));
  }

  std::vector<Event> named(const std::string& name) const {
    std::vector<Event> out;
    for (const auto& e : events) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }
};

// Runs a fresh show until the given cycle (or its own exit).
inline void runShowUntil(Machine& machine, Show& show, Cycle stop_cycle) {
  machine.setStopCycle(stop_cycle);
  try {
    show.runShow();
  } catch (const ShowExit&) {
  }
}

// The screen of displayed frame `wanted` of a run from the start, at the reference costs.
inline Screen showFrame(std::uint64_t wanted) {
  Recorder recorder;
  Machine machine(MachineOptions{reference_costs, true, 0});
  machine.setObserver(&recorder);
  Show show(machine);
  Screen frame;
  recorder.on_frame = [&](std::uint64_t n, Cycle, const Screen& screen) {
    if (n == wanted) frame = screen;
  };
  runShowUntil(machine, show, (wanted + 1) * frame_cycles);
  return frame;
}

// Runs one piece of the show, catching the exit.
inline bool exits(const std::function<void()>& body) {
  try {
    body();
  } catch (const ShowExit&) {
    return true;
  }
  return false;
}

// The set pixels of a screen as (x, y) pairs, for small pictures.
inline std::set<std::pair<int, int>> setPixels(const Screen& screen, std::uint8_t colour) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      if (screen.at(x, y) == colour) out.insert({x, y});
    }
  }
  return out;
}

// The first difference between two screens, as the surrounding region in ASCII.
inline std::string screenDifference(const Screen& actual, const Screen& expected) {
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      std::ostringstream out;
      out << "first difference at (" << x << ", " << y << "): actual " << int(actual.at(x, y))
          << ", expected " << int(expected.at(x, y)) << "\n";
      out << "actual | expected, around it:\n";
      for (int yy = std::max(0, y - 4); yy <= std::min(screen_height - 1, y + 4); ++yy) {
        for (int xx = std::max(0, x - 8); xx <= std::min(screen_width - 1, x + 8); ++xx) {
          out << ".123"[actual.at(xx, yy)];
        }
        out << " | ";
        for (int xx = std::max(0, x - 8); xx <= std::min(screen_width - 1, x + 8); ++xx) {
          out << ".123"[expected.at(xx, yy)];
        }
        out << "\n";
      }
      return out.str();
    }
  }
  return {};
}

}  // namespace zkv::testing
