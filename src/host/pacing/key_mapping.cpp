/*
 * Turns one key-down event into either a key press for the show or an action on the window, and
 * keeps no state between calls. mapKeyDown tests the window's own keys first, because showKey
 * would pass Alt+Enter on as a plain enter; what is left goes to showKey, which chooses by the
 * kind of key and hands printable characters to typedCharacter. There the order of the tests
 * decides which modifier wins: for letters Ctrl comes before Alt, and Alt before Shift and Caps
 * Lock.
 */
#include "host/pacing/key_mapping.h"

#include <string>
#include <string_view>

namespace zkv {

namespace {

// The PC keyboard's scan codes of the letters a..z, which Alt+letter delivers as extended keys.
constexpr std::uint8_t letter_scan_codes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// What Shift makes of the other keys of a US keyboard, the PC's own layout.
constexpr std::string_view unshifted = "`1234567890-=[]\\;',./";
// Paired with unshifted by position, so both must keep the same length and order: '2' and '@' are
// each at index 2.
constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";

// The key the command line would name, so that a typed key is traced as a --keys key is.
KeyPress named(std::string_view name) {
  // Dereferenced without a test, so a name must be one that keyNamed knows.
  return *keyNamed(name);
}

KeyPress typedCharacter(const KeyDown& key) {
  const char c = key.character;
  if (c >= 'a' && c <= 'z') {
    const int index = c - 'a';
    if (key.ctrl) {
      if (c == 'c') return named("ctrl+c");
      // Control codes 1 to 26: 'd' has index 3 and gives 4.
      return characterKey(static_cast<std::uint8_t>(index + 1));
    }
    if (key.alt) return extendedKey(letter_scan_codes[index]);
    // Shift and Caps Lock together cancel out and give the small letter.
    if (key.shift != key.caps_lock) return characterKey(static_cast<std::uint8_t>(c - 'a' + 'A'));
    return named(std::string(1, c));
  }
  // 1 gives 0x78, 9 gives 0x80 and 0, which follows 9 on the keyboard, 0x81. Tested before Shift,
  // so Alt+Shift+1 still gives 0x78.
  if (c >= '0' && c <= '9' && key.alt) {
    // Alt+1 .. Alt+9, Alt+0.
    return extendedKey(static_cast<std::uint8_t>(c == '0' ? 0x81 : 0x78 + (c - '1')));
  }
  if (key.shift) {
    const std::size_t at = unshifted.find(c);
    if (at != std::string_view::npos) return characterKey(static_cast<std::uint8_t>(shifted[at]));
  }
  if (c == ' ') return named("space");
  if (c >= '0' && c <= '9') return named(std::string(1, c));
  return characterKey(static_cast<std::uint8_t>(c));
}

std::optional<KeyPress> showKey(const KeyDown& key) {
  switch (key.key) {
    case HostKey::character:
      if (key.character < 32 || key.character > 126) return std::nullopt;
      return typedCharacter(key);
    case HostKey::enter:
      return named("enter");
    case HostKey::escape:
      return named("esc");
    case HostKey::backspace:
      return characterKey(8);
    case HostKey::tab:
      return key.shift ? extendedKey(0x0F) : characterKey(9);
    case HostKey::left:
      return named("left");
    case HostKey::right:
      return named("right");
    case HostKey::up:
      return named("up");
    case HostKey::down:
      return named("down");
    case HostKey::home:
      return extendedKey(0x47);
    case HostKey::end:
      return extendedKey(0x4F);
    case HostKey::page_up:
      return extendedKey(0x49);
    case HostKey::page_down:
      return extendedKey(0x51);
    case HostKey::insert:
      return extendedKey(0x52);
    case HostKey::delete_key:
      return extendedKey(0x53);
    case HostKey::f1:
    case HostKey::f2:
    case HostKey::f3:
    case HostKey::f4:
    case HostKey::f5:
    case HostKey::f6:
    case HostKey::f7:
    case HostKey::f8:
    case HostKey::f9:
    case HostKey::f10: {
      // Names f1..f10 built without string concatenation, which GCC 12 misreads as overlapping.
      static constexpr const char* names[] = {"f1", "f2", "f3", "f4", "f5",
                                              "f6", "f7", "f8", "f9", "f10"};
      // Relies on f1 to f10 being consecutive in HostKey: f3 gives index 2.
      const int index = static_cast<int>(key.key) - static_cast<int>(HostKey::f1);
      return named(names[index]);
    }
    case HostKey::shift:
      return modifierKey("shift");
    case HostKey::ctrl:
      return modifierKey("ctrl");
    case HostKey::alt:
      return modifierKey("alt");
    case HostKey::f11:
    case HostKey::f12:
    case HostKey::other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

KeyResult mapKeyDown(const KeyDown& key) {
  // A repeat is still swallowed, with no action and no key for the show, so holding F11 does not
  // flip the window back and forth.
  const auto hostAction = [&](WindowAction action) {
    return KeyResult{std::nullopt, key.repeat ? WindowAction::none : action};
  };
  if (key.key == HostKey::f11 || (key.key == HostKey::enter && key.alt)) {
    return hostAction(WindowAction::toggle_fullscreen);
  }
  if (key.key == HostKey::f12) return hostAction(WindowAction::screenshot);
  return KeyResult{showKey(key), WindowAction::none};
}

}  // namespace zkv
