// SPDX-License-Identifier: GPL-2.0-or-later
// The six letters and digits that end a temporary name (`.NAME.zkv-unfinished-XXXXXX`): drawn
// from one generator that a run seeds once, so that a name costs no call for entropy, however
// many files the run writes. Exclusive creation settles the rare clash.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zkv {

// What stands between an output's name and the six characters in every temporary name this
// program makes: a word no person types by chance, so that a look for a killed run's leftovers
// never takes a file of the user's own (`.a.wav-backup`) for one.
inline constexpr char temporary_marker[] = ".zkv-unfinished-";

class TemporaryNames {
 public:
  // Seeded once from the system's random source. Made by each run's outputs and each screenshot.
  TemporaryNames();
  // A fixed seed, for tests that need the sequence.
  explicit TemporaryNames(std::uint64_t seed) : seed_(seed) {}
  TemporaryNames(const TemporaryNames&) = delete;
  TemporaryNames& operator=(const TemporaryNames&) = delete;

  // The next six characters of [A-Za-z0-9]; any thread may draw. Called for every temporary name.
  std::string next();

 private:
  const std::uint64_t seed_;
  std::atomic<std::uint64_t> drawn_{0};
};

// True for six characters that next() could have drawn. Called when leftovers are recognised.
bool isTemporarySuffix(const std::string& text);

}  // namespace zkv
