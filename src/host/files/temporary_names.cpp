// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/files/temporary_names.h"

#include <algorithm>
#include <random>

namespace zkv {

namespace {

constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Less the closing NUL: 62 characters, so no remainder can pick the NUL.
constexpr std::uint64_t letter_count = sizeof letters - 1;
constexpr std::size_t suffix_chars = 6;

// SplitMix64: consecutive inputs give unrelated outputs, so counting is enough.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t freshSeed() {
  std::random_device device;
  // The device gives 32 bits a call, so two calls fill the seed.
  return (std::uint64_t{device()} << 32) ^ device();
}

}  // namespace

TemporaryNames::TemporaryNames() : seed_(freshSeed()) {}

std::string TemporaryNames::next() {
  // Each draw takes its own count, even across threads; no other data hangs on its order, so
  // relaxed is enough.
  std::uint64_t bits = mixed(seed_ + drawn_.fetch_add(1, std::memory_order_relaxed));
  std::string suffix(suffix_chars, 'x');
  for (char& c : suffix) {
    // Base-62 digits, lowest first: bits of 63 would give b, b, then a four times.
    c = letters[bits % letter_count];
    bits /= letter_count;
  }
  return suffix;
}

bool isTemporarySuffix(const std::string& text) {
  return text.size() == suffix_chars && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

}  // namespace zkv
