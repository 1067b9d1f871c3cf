// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/sdl_keys.h"

namespace zkv {

namespace {

// Turns an SDL keyboard event into a HostKeyEvent in two steps: the keycode picks the key and, for
// keys that type something, a character; the event's modifier mask and repeat count then fill the
// flags. The character is written through the reference only when HostKey::character is returned,
// so for other keys it keeps the value the caller gave it.
HostKey hostKey(SDL_Keycode sym, char& character) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return HostKey::enter;
    case SDLK_ESCAPE:
      return HostKey::escape;
    case SDLK_BACKSPACE:
      return HostKey::backspace;
    case SDLK_TAB:
      return HostKey::tab;
    case SDLK_LEFT:
      return HostKey::left;
    case SDLK_RIGHT:
      return HostKey::right;
    case SDLK_UP:
      return HostKey::up;
    case SDLK_DOWN:
      return HostKey::down;
    case SDLK_HOME:
      return HostKey::home;
    case SDLK_END:
      return HostKey::end;
    case SDLK_PAGEUP:
      return HostKey::page_up;
    case SDLK_PAGEDOWN:
      return HostKey::page_down;
    case SDLK_INSERT:
      return HostKey::insert;
    case SDLK_DELETE:
      return HostKey::delete_key;
    case SDLK_F1:
      return HostKey::f1;
    case SDLK_F2:
      return HostKey::f2;
    case SDLK_F3:
      return HostKey::f3;
    case SDLK_F4:
      return HostKey::f4;
    case SDLK_F5:
      return HostKey::f5;
    case SDLK_F6:
      return HostKey::f6;
    case SDLK_F7:
      return HostKey::f7;
    case SDLK_F8:
      return HostKey::f8;
    case SDLK_F9:
      return HostKey::f9;
    case SDLK_F10:
      return HostKey::f10;
    case SDLK_F11:
      return HostKey::f11;
    case SDLK_F12:
      return HostKey::f12;
    case SDLK_PAUSE:
      return HostKey::pause;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return HostKey::shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return HostKey::ctrl;
    case SDLK_LALT:
    case SDLK_RALT:
      return HostKey::alt;
    // Keypad keycodes carry SDL's scancode bit and lie far above 126, so the ASCII range below
    // would miss them.
    case SDLK_KP_DIVIDE:
      character = '/';
      return HostKey::character;
    case SDLK_KP_MULTIPLY:
      character = '*';
      return HostKey::character;
    case SDLK_KP_MINUS:
      character = '-';
      return HostKey::character;
    case SDLK_KP_PLUS:
      character = '+';
      return HostKey::character;
    case SDLK_KP_PERIOD:
      character = '.';
      return HostKey::character;
    // SDL numbers keypad 0 after keypad 9, so the 1 to 9 arithmetic below cannot cover it.
    case SDLK_KP_0:
      character = '0';
      return HostKey::character;
    default:
      break;
  }
  // Keypad 1 to 9 have consecutive keycodes: SDLK_KP_7 is 6 past SDLK_KP_1, giving '1' + 6 = '7'.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) {
    character = static_cast<char>('1' + (sym - SDLK_KP_1));
    return HostKey::character;
  }
  // The keycodes of keys that type printable ASCII are that character, unshifted.
  if (sym >= 32 && sym <= 126) {
    // Shift+A arrives as 'a' (97); the shift shows only in the event's flags.
    character = static_cast<char>(sym);
    return HostKey::character;
  }
  return HostKey::other;
}

}  // namespace

HostKeyEvent toKeyDown(const SDL_KeyboardEvent& event) {
  HostKeyEvent key;
  key.key = hostKey(event.keysym.sym, key.character);
  const Uint16 mod = event.keysym.mod;
  // KMOD_SHIFT, KMOD_CTRL and KMOD_ALT each join a left and a right bit, so either side sets the
  // flag.
  key.shift = (mod & KMOD_SHIFT) != 0;
  key.ctrl = (mod & KMOD_CTRL) != 0;
  key.alt = (mod & KMOD_ALT) != 0;
  // Caps Lock is the lock's state, not a key held down.
  key.caps_lock = (mod & KMOD_CAPS) != 0;
  key.repeat = event.repeat != 0;
  return key;
}

}  // namespace zkv
