// SPDX-License-Identifier: GPL-2.0-or-later
// What the show's runner tells the face that drives it (the window, the terminal, the page,
// a headless run, a test), and the one thing it asks: whether to stop. A face is handed to the
// runner as a backend is to an engine; every member has a do-nothing default.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine_observer.h"
#include "machine/screen.h"
#include "machine/timing.h"

namespace zkv {

class ShowFace {
 public:
  // Each frame as it starts, after the outputs have it: faces pace, present and stop here.
  // Player commands given here (a seek, a step) take effect when it returns.
  virtual void onFrame(std::uint64_t /*frame*/, Cycle /*cycle*/, const Screen& /*screen*/) {}
  // Speaker samples as they become final, in order.
  virtual void onSamples(const std::vector<std::int16_t>& /*samples*/) {}
  // A seek has landed: the next onFrame is the landing frame, `from_cycle` the frame it left.
  virtual void onSeeked(Cycle /*from_cycle*/) {}
  // Whether the run is to end from outside at the cycle reached (a stop signal). Asked at every
  // frame start, the quiet ones included.
  virtual bool stopAsked() const { return false; }
  // Each frame start that a quiet stretch (a seek, --start) runs through before it lands; the
  // outputs get nothing of it. A face that must stay responsive through a long seek yields
  // here and tells the progress (ShowRunner::quietTargetCycle()). Moves asked for here take
  // effect after the landing frame.
  virtual void onQuietFrame(std::uint64_t /*frame*/, Cycle /*cycle*/) {}
  // Every trace event as the machine makes it, the quiet stretches' too, in the machine's
  // order (from cycle 0 again after a seek back): a face that keeps the trace of the machine
  // itself takes it here, while the outputs get the timeline as played. Called only while the
  // trace is rendered (an output wants it, or the runner was asked for the scenes).
  virtual void onTraced(const TraceEvent& /*event*/) {}
  // The show starts again at from_cycle (0, or a kept scene start: a seek back): the machine's
  // trace goes on from the event that starts that scene (or from the start), so a face that
  // keeps the trace drops what it has from there on.
  virtual void onRestarted(Cycle /*from_cycle*/) {}

 protected:
  ~ShowFace() = default;
};

}  // namespace zkv
