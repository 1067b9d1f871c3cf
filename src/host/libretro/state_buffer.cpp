// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/libretro/state_buffer.h"

#include <cstdint>
#include <cstring>

#include "host/player/show_state.h"

namespace zkv {

namespace {
// A fixed 64-bit width keeps the state's offset at 8 bytes whatever the size of std::size_t.
constexpr std::size_t length_bytes = sizeof(std::uint64_t);
}

bool writeStateBuffer(std::string_view state, void* data, std::size_t size) {
  // The first test must come first: the subtraction is unsigned and would wrap for a buffer under
  // 8 bytes. A 20-byte buffer takes a state of up to 12.
  if (size < length_bytes || size - length_bytes < state.size()) return false;
  auto* bytes = static_cast<char*>(data);
  const std::uint64_t length = state.size();
  std::memcpy(bytes, &length, length_bytes);
  std::memcpy(bytes + length_bytes, state.data(), state.size());
  std::memset(bytes + length_bytes + state.size(), 0, size - length_bytes - state.size());
  return true;
}

std::string_view readStateBuffer(const void* data, std::size_t size) {
  std::uint64_t length = 0;
  if (data == nullptr || size < length_bytes)
    throw StateFormatError("not a saved state of zuklombvrant");
  std::memcpy(&length, data, length_bytes);
  // Compared before the narrowing cast below, which therefore loses nothing.
  if (length > size - length_bytes) {
    throw StateFormatError("not a saved state of zuklombvrant, or one cut short");
  }
  // The view points into the caller's buffer, so it must not outlive it.
  return {static_cast<const char*>(data) + length_bytes, static_cast<std::size_t>(length)};
}

}  // namespace zkv
