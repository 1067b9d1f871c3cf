// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's and the show's state as bytes. Every object names each of its members once, in
// one list (`template <class Archive> void state(Archive& a) { a(x, y, z); }`), and that one list
// both saves and restores them: a member left out is left out of both, which a test that restores
// mid-run and compares a whole run's bytes shows at once. Numbers are stored as their bytes in
// little-endian order (floats and doubles bit for bit), so a state restores exactly.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zkv {

static_assert(std::endian::native == std::endian::little, "states are little-endian bytes");

// A state that cannot be read: cut short, or not of the shape this program writes.
struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class T, class Archive>
concept StatedBy = requires(T& value, Archive& archive) {
  value.state(archive);
};

// Appends the members it is given to a byte string. Used by the objects' state lists.
class StateWriter {
 public:
  template <class... T>
  void operator()(const T&... values) {
    (put(values), ...);
  }
  // Two-bit pixels, four to a byte, as runs: a picture that is mostly one colour stays small.
  template <std::size_t N>
  void pixels(const std::array<std::uint8_t, N>& pixels) {
    std::size_t i = 0;
    while (i < N) {
      // A run of whole bytes that repeat (up to 255), then one of them.
      const std::uint8_t packed = pack(pixels, i);
      std::uint8_t run = 1;
      while (run < 255 && i + 4 * (run + 1) <= N && pack(pixels, i + 4 * run) == packed) ++run;
      put(run);
      put(packed);
      i += 4 * static_cast<std::size_t>(run);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  template <std::size_t N>
  static std::uint8_t pack(const std::array<std::uint8_t, N>& pixels, std::size_t at) {
    std::uint8_t packed = 0;
    for (std::size_t k = 0; k < 4 && at + k < N; ++k) {
      packed = static_cast<std::uint8_t>(packed | (pixels[at + k] & 3) << (2 * k));
    }
    return packed;
  }
  template <class T>
  void put(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      char raw[sizeof(T)];
      std::memcpy(raw, &value, sizeof(T));
      bytes_.append(raw, sizeof(T));
    } else if constexpr (StatedBy<T, StateWriter>) {
      // The list is shared with the reader; writing changes nothing.
      const_cast<T&>(value).state(*this);
    } else {
      putRange(value);
    }
  }
  template <class T, std::size_t N>
  void putRange(const std::array<T, N>& values) {
    for (const T& value : values) put(value);
  }
  template <class C>
  void putRange(const C& values) {
    put(static_cast<std::uint64_t>(values.size()));
    for (const auto& value : values) put(value);
  }
  template <class T>
  void putRange(const std::optional<T>& value) {
    put(value.has_value());
    if (value) put(*value);
  }

  std::string bytes_;
};

// Reads members back in the order the same list wrote them. Throws StateError when the bytes
// run out or hold what no list wrote.
class StateReader {
 public:
  explicit StateReader(std::string_view bytes) : bytes_(bytes) {}
  template <class... T>
  void operator()(T&... values) {
    (get(values), ...);
  }
  template <std::size_t N>
  void pixels(std::array<std::uint8_t, N>& pixels) {
    std::size_t i = 0;
    while (i < N) {
      std::uint8_t run = 0;
      std::uint8_t packed = 0;
      get(run);
      get(packed);
      if (run == 0 || i + 4 * (run - 1u) >= N) throw StateError("a picture of the wrong size");
      for (std::uint8_t r = 0; r < run; ++r) {
        for (std::size_t k = 0; k < 4 && i < N; ++k, ++i) {
          pixels[i] = static_cast<std::uint8_t>(packed >> (2 * k) & 3);
        }
      }
    }
  }
  // Whether every byte has been read (a state with bytes left over is not one this wrote).
  bool done() const { return at_ == bytes_.size(); }

 private:
  template <class T>
  void get(T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      if (bytes_.size() - at_ < sizeof(T)) throw StateError("the state is cut short");
      std::memcpy(&value, bytes_.data() + at_, sizeof(T));
      at_ += sizeof(T);
      if constexpr (std::is_same_v<T, bool>) {
        std::uint8_t raw = 0;
        std::memcpy(&raw, &value, 1);
        if (raw > 1) throw StateError("a state with a broken flag");
      }
    } else if constexpr (StatedBy<T, StateReader>) {
      value.state(*this);
    } else {
      getRange(value);
    }
  }
  template <class T, std::size_t N>
  void getRange(std::array<T, N>& values) {
    for (T& value : values) get(value);
  }
  template <class C>
  void getRange(C& values) {
    std::uint64_t size = 0;
    get(size);
    // Every element takes at least a byte: a larger count cannot be true.
    if (size > bytes_.size() - at_) throw StateError("the state is cut short");
    values.clear();
    for (std::uint64_t i = 0; i < size; ++i) {
      typename C::value_type value{};
      get(value);
      values.push_back(std::move(value));
    }
  }
  template <class T>
  void getRange(std::optional<T>& value) {
    bool present = false;
    get(present);
    value.reset();
    if (present) get(value.emplace());
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The bytes of one object's state list. Used to keep and compare states.
template <class T>
std::string stateBytes(const T& object) {
  StateWriter writer;
  writer(object);
  return writer.bytes();
}

// Restores one object from the bytes of its state list; throws StateError if they do not fit.
template <class T>
void restoreState(T& object, std::string_view bytes) {
  StateReader reader(bytes);
  reader(object);
  if (!reader.done()) throw StateError("the state holds more than its objects");
}

}  // namespace zkv
