// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/player/show_state.h"

#include <array>
#include <cstring>

#include "machine/state_archive.h"

namespace zkv {

namespace {

// Turns a ShowState into one byte string and back. Encoding makes the body first, since the header
// in front of it carries the body's length and checksum. Decoding checks the header field by field
// and restores the body only once they all match.
constexpr char magic[4] = {'Z', 'K', 'V', 'S'};
// Raised whenever a state list changes: a state of another version is refused, never misread.
constexpr std::uint32_t format_version = 1;
// Magic at 0, version at 4, body length at 8, checksum at 16: 20 bytes in all. decodeShowState
// reads at these fixed offsets, so a change of layout must be made in both functions.
constexpr std::size_t header_size = 4 + 4 + 8 + 4;

// CRC-32 (the polynomial of zlib and PNG), here without the library so that the page's module
// builds with the standard library alone.
std::uint32_t crc32Of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  // The low byte of the running value, mixed with the input byte, picks the entry that stands for
  // eight single-bit steps.
  for (const char b : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

template <class T>
T readNumber(std::string_view bytes, std::size_t at) {
  T value{};
  // Copied rather than cast, as the offset need not be aligned for T. The caller must have checked
  // that the bytes are there.
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

}  // namespace

std::string encodeShowState(const ShowState& state) {
  const std::string body = stateBytes(state);
  StateWriter header;
  // The length is widened to 64 bits so that the checksum stays at offset 16 where size_t is
  // narrower.
  header(magic[0], magic[1], magic[2], magic[3], format_version,
         static_cast<std::uint64_t>(body.size()), crc32Of(body));
  return header.bytes() + body;
}

ShowState decodeShowState(std::string_view bytes) {
  // The size test comes first: it keeps memcmp and the header reads below within the input.
  if (bytes.size() < header_size || std::memcmp(bytes.data(), magic, 4) != 0) {
    throw StateFormatError("not a saved state of zuklombvrant");
  }
  const auto version = readNumber<std::uint32_t>(bytes, 4);
  if (version != format_version) {
    throw StateFormatError("a state saved by another version of zuklombvrant (state format " +
                           std::to_string(version) + "; this one reads format " +
                           std::to_string(format_version) + ")");
  }
  const auto size = readNumber<std::uint64_t>(bytes, 8);
  const std::string_view body = bytes.substr(header_size);
  if (size != body.size()) throw StateFormatError("the saved state is cut short or too long");
  if (readNumber<std::uint32_t>(bytes, 16) != crc32Of(body)) {
    throw StateFormatError("the saved state is damaged (its checksum does not match)");
  }
  ShowState state;
  try {
    // A matching checksum does not prove that the list can be read, so a StateError is still
    // turned into the one type callers expect.
    restoreState(state, body);
  } catch (const StateError& e) {
    throw StateFormatError(std::string("the saved state cannot be read: ") + e.what());
  }
  return state;
}

}  // namespace zkv
