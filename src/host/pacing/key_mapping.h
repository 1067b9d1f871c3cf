// What a key going down in the window does: it reaches the show's keyboard as a PC keyboard
// would deliver it, or it acts on the window (the host keys, which the show never sees).
// Pure: no SDL, so that the table is tested on its own.
#pragma once

#include <optional>

#include "machine/keyboard.h"

namespace zkv {

// The keys of a desktop keyboard that the window tells apart.
enum class HostKey {
  other,
  character,  // a key that types a printable character: see KeyDown::character
  enter,
  escape,
  backspace,
  tab,
  left,
  right,
  up,
  down,
  home,
  end,
  page_up,
  page_down,
  insert,
  delete_key,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  shift,
  ctrl,
  alt,
};

// One key going down, as the window saw it.
struct KeyDown {
  HostKey key = HostKey::other;
  char character = 0;  // for HostKey::character: what the key types unshifted (printable ASCII)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool repeat = false;  // the keyboard's auto-repeat of a held key
};

// What a host key does to the window.
enum class WindowAction { none, toggle_fullscreen, screenshot };

// Where a key going down goes.
struct KeyResult {
  std::optional<KeyPress> show_key;  // what goes into the show's keyboard, if anything
  WindowAction action = WindowAction::none;
};

// Maps a key going down. Host keys (Alt+Enter, F11: fullscreen; F12: screenshot) act once per
// press and never reach the show; every other key reaches it, repeats included. Called by the
// realtime host for every key event; a few comparisons.
KeyResult mapKeyDown(const KeyDown& key);

}  // namespace zkv
