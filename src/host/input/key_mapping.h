// SPDX-License-Identifier: GPL-2.0-or-later
// What a key does in a face (the window, the terminal, the page): it reaches the show's keyboard
// as a PC keyboard would deliver it, or it acts on the face or its player (the host keys, which
// the show never sees).
// Pure: no SDL, so that the table is tested on its own.
#pragma once

#include <optional>
#include <vector>

#include "host/player/player_command.h"
#include "machine/keyboard.h"

namespace zkv {

// The keys of a desktop keyboard that the faces tell apart.
enum class HostKey {
  other,
  character,  // a key that types a printable character: see HostKeyEvent::character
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
  pause,  // the Pause key
};

// One key going down or up, as the face saw it (a terminal sees only keys going down).
struct HostKeyEvent {
  HostKey key = HostKey::other;
  char character = 0;  // for HostKey::character: what the key types unshifted (printable ASCII)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool repeat = false;  // the keyboard's auto-repeat of a held key
};

// What a host key does to the face: its fullscreen, its screenshot, or its player.
enum class HostAction { none, toggle_fullscreen, screenshot, player };

// Where a key going down goes.
struct KeyResult {
  std::optional<KeyPress> show_key;  // what goes into the show's keyboard, if anything
  HostAction action = HostAction::none;
  PlayerCommand command = PlayerCommand::pause;  // for HostAction::player
};

// Maps a key going down. Host keys (Alt+Enter, F11: fullscreen; F12: screenshot; Pause and the
// player's Alt keys, see playerCommandFor) never reach the show; the face's own act once per
// press, the player's seeks, steps and volume also on repeats. Every other key reaches the show,
// repeats included. Called by KeyRouter for every key event; a few comparisons.
KeyResult mapKeyDown(const HostKeyEvent& key);

// The player's command a key going down gives, if any: Pause, Alt+P pause; Alt+. and Alt+, frame
// on and back; Alt+Left/Right 10 s back and on, with Shift 1 min (also Alt+- and Alt+=);
// Alt+PageUp/PageDown previous and next scene; Alt+Home restart; Alt+F fast forward while held;
// Alt+[ and Alt+] slower, faster; Alt+M mute; Alt+Up/Down volume. The show reads plain keys, Ctrl
// keys and F1 to F10, none of which is taken. Called by mapKeyDown.
std::optional<PlayerCommand> playerCommandFor(const HostKeyEvent& key);

// A face's keyboard over time. Alt going down is held back from the show until it is clear
// that it is not the start of a host key: it reaches the show just before the next key that does,
// or when it goes up; after a host key it never does (a modifier going down ends the show's
// whole-second pauses, so a host key must not send one). A Shift going down after a held-back Alt
// is held back with it (Alt+Shift+Left and Right). Also ends fast forward when its key goes up.
// Called by the realtime host and the web page for every key event; a few comparisons.
class KeyRouter {
 public:
  struct Routed {
    std::vector<KeyPress> show_keys;  // into the show's keyboard, in order
    HostAction action = HostAction::none;
    PlayerCommand command = PlayerCommand::pause;
  };
  Routed keyDown(const HostKeyEvent& key);
  Routed keyUp(const HostKeyEvent& key);

 private:
  bool alt_held_back_ = false;
  bool shift_held_back_ = false;
  bool fast_forward_held_ = false;
};

}  // namespace zkv
