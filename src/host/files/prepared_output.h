// SPDX-License-Identifier: GPL-2.0-or-later
// An output that lands all or nothing, as the run's commit sees it: finished under a hidden
// name, then, once every output has finished, checked, given its final name, and either settled
// or withdrawn. A single file is one; the frames folder can be another.
#pragma once

#include <string>

namespace zkv {

class PreparedOutput {
 public:
  virtual ~PreparedOutput() = default;
  // Gets ready to land: the finished output under its hidden name, its target looked at once
  // more (still a place it can go). Throws std::runtime_error with one line; nothing has moved.
  // Called for every output before the first is committed.
  virtual void prepareCommit() = 0;
  // Gives the output its final name; what was there is kept aside until settle() or withdraw().
  // Throws std::runtime_error with one line, having moved nothing of this output.
  virtual void commit() = 0;
  // After commit(), when a later output failed: what was there before is put back (an old file)
  // or the name is free again (a new one).
  virtual void withdraw() noexcept = 0;
  // After every output committed: what was kept aside goes. Returns a line for the user when it
  // could not go (the output itself is complete), else nothing.
  virtual std::string settle() noexcept = 0;
};

}  // namespace zkv
