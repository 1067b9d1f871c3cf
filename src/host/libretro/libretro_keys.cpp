// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/libretro/libretro_keys.h"

#include <libretro.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zkv {

namespace {

// The keys that type no character of their own.
constexpr std::array<std::pair<unsigned, HostKey>, 34> named_keys = {{
    {RETROK_RETURN, HostKey::enter},
    {RETROK_KP_ENTER, HostKey::enter},
    {RETROK_ESCAPE, HostKey::escape},
    {RETROK_BACKSPACE, HostKey::backspace},
    {RETROK_TAB, HostKey::tab},
    {RETROK_LEFT, HostKey::left},
    {RETROK_RIGHT, HostKey::right},
    {RETROK_UP, HostKey::up},
    {RETROK_DOWN, HostKey::down},
    {RETROK_HOME, HostKey::home},
    {RETROK_END, HostKey::end},
    {RETROK_PAGEUP, HostKey::page_up},
    {RETROK_PAGEDOWN, HostKey::page_down},
    {RETROK_INSERT, HostKey::insert},
    {RETROK_DELETE, HostKey::delete_key},
    {RETROK_F1, HostKey::f1},
    {RETROK_F2, HostKey::f2},
    {RETROK_F3, HostKey::f3},
    {RETROK_F4, HostKey::f4},
    {RETROK_F5, HostKey::f5},
    {RETROK_F6, HostKey::f6},
    {RETROK_F7, HostKey::f7},
    {RETROK_F8, HostKey::f8},
    {RETROK_F9, HostKey::f9},
    {RETROK_F10, HostKey::f10},
    {RETROK_F11, HostKey::f11},
    {RETROK_F12, HostKey::f12},
    {RETROK_PAUSE, HostKey::pause},
    {RETROK_LSHIFT, HostKey::shift},
    {RETROK_RSHIFT, HostKey::shift},
    {RETROK_LCTRL, HostKey::ctrl},
    {RETROK_RCTRL, HostKey::ctrl},
    {RETROK_LALT, HostKey::alt},
    {RETROK_RALT, HostKey::alt},
}};

// What a keypad key types.
char keypadCharacter(unsigned code) {
  // Relies on the ten keypad digit codes being consecutive: RETROK_KP7 is 7 past RETROK_KP0, so it
  // gives '0' + 7, which is '7'.
  if (code >= RETROK_KP0 && code <= RETROK_KP9) return static_cast<char>('0' + code - RETROK_KP0);
  switch (code) {
    case RETROK_KP_DIVIDE:
      return '/';
    case RETROK_KP_MULTIPLY:
      return '*';
    case RETROK_KP_MINUS:
      return '-';
    case RETROK_KP_PLUS:
      return '+';
    case RETROK_KP_PERIOD:
      return '.';
    default:
      // Zero means no character, so the caller goes on to named_keys; keypad Enter takes that path
      // and becomes HostKey::enter.
      return 0;
  }
}

}  // namespace

// Tries the printable range, then the keypad, then named_keys, and the first match wins. The
// event's repeat flag stays false, since nothing passed in tells a held key from a new press.
HostKeyEvent hostKeyEvent(unsigned retro_keycode, std::uint16_t retro_modifiers) {
  HostKeyEvent event;
  // The modifiers arrive as a bit mask and are kept beside the key, never applied to the
  // character: Shift with the A key gives 'a' with shift set.
  event.shift = (retro_modifiers & RETROKMOD_SHIFT) != 0;
  event.ctrl = (retro_modifiers & RETROKMOD_CTRL) != 0;
  event.alt = (retro_modifiers & RETROKMOD_ALT) != 0;
  event.caps_lock = (retro_modifiers & RETROKMOD_CAPSLOCK) != 0;
  // The printable keys' codes are their unshifted ASCII characters.
  if (retro_keycode >= 32 && retro_keycode < 127) {
    // The range leaves out Backspace (8), Tab (9), Return (13) and Escape (27) below it and Delete
    // (127) just above, so these reach named_keys.
    event.key = HostKey::character;
    event.character = static_cast<char>(retro_keycode);
    return event;
  }
  // From here on a keypad key is the same as its main-keyboard twin: keypad 5 and the 5 of the top
  // row give equal events.
  if (const char c = keypadCharacter(retro_keycode); c != 0) {
    event.key = HostKey::character;
    event.character = c;
    return event;
  }
  const auto* named = std::find_if(named_keys.begin(), named_keys.end(),
                                   [&](const auto& entry) { return entry.first == retro_keycode; });
  // A code found nowhere keeps HostKey::other, with its modifiers still filled in.
  if (named != named_keys.end()) event.key = named->second;
  return event;
}

}  // namespace zkv
