// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/input/key_mapping.h"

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
constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";

// The key the command line would name, so that a typed key is traced as a --keys key is.
KeyPress named(std::string_view name) {
  return *keyNamed(name);
}

KeyPress typedCharacter(const HostKeyEvent& key) {
  const char c = key.character;
  if (c >= 'a' && c <= 'z') {
    const int index = c - 'a';
    if (key.ctrl) {
      if (c == 'c') return named("ctrl+c");
      return characterKey(static_cast<std::uint8_t>(index + 1));
    }
    if (key.alt) return extendedKey(letter_scan_codes[index]);
    if (key.shift != key.caps_lock) return characterKey(static_cast<std::uint8_t>(c - 'a' + 'A'));
    return named(std::string(1, c));
  }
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

std::optional<KeyPress> showKey(const HostKeyEvent& key) {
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
    case HostKey::pause:
    case HostKey::other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlayerCommand> playerCommandFor(const HostKeyEvent& key) {
  using C = PlayerCommand;
  if (key.key == HostKey::pause) return C::pause;
  if (!key.alt || key.ctrl) return std::nullopt;
  switch (key.key) {
    case HostKey::left:
      return key.shift ? C::back_long : C::back_short;
    case HostKey::right:
      return key.shift ? C::forward_long : C::forward_short;
    case HostKey::page_up:
      return C::previous_scene;
    case HostKey::page_down:
      return C::next_scene;
    case HostKey::home:
      return C::restart;
    case HostKey::up:
      return C::volume_up;
    case HostKey::down:
      return C::volume_down;
    case HostKey::character:
      switch (key.character) {
        case 'p':
          return C::pause;
        case '.':
          return C::step_frame;
        case ',':
          return C::step_back;
        case 'f':
          return C::fast_forward_on;
        case '[':
          return C::slower;
        case ']':
          return C::faster;
        case 'm':
          return C::mute;
        // A minute back and on without Shift: window managers take Shift+Alt+Left and Right
        // (openbox sends the window to the next desktop with them).
        case '-':
          return C::back_long;
        case '=':
          return C::forward_long;
        default:
          return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

KeyResult mapKeyDown(const HostKeyEvent& key) {
  const auto hostAction = [&](HostAction action) {
    return KeyResult{std::nullopt, key.repeat ? HostAction::none : action};
  };
  if (key.key == HostKey::f11 || (key.key == HostKey::enter && key.alt)) {
    return hostAction(HostAction::toggle_fullscreen);
  }
  if (key.key == HostKey::f12) return hostAction(HostAction::screenshot);
  if (const auto command = playerCommandFor(key)) {
    // Seeks, steps and the volume go on while the key is held; the switches act once.
    const bool repeats =
        *command == PlayerCommand::back_short || *command == PlayerCommand::forward_short ||
        *command == PlayerCommand::back_long || *command == PlayerCommand::forward_long ||
        *command == PlayerCommand::step_frame || *command == PlayerCommand::step_back ||
        *command == PlayerCommand::volume_up || *command == PlayerCommand::volume_down;
    KeyResult result{std::nullopt, HostAction::player, *command};
    if (key.repeat && !repeats) result.action = HostAction::none;
    return result;
  }
  return KeyResult{showKey(key), HostAction::none};
}

KeyRouter::Routed KeyRouter::keyDown(const HostKeyEvent& key) {
  Routed routed;
  if (key.key == HostKey::alt) {
    if (!key.repeat) alt_held_back_ = true;
    return routed;
  }
  // Alt+Shift+Left and Alt+Shift+Right: a Shift after a held-back Alt is held back with it.
  if (key.key == HostKey::shift && (alt_held_back_ || shift_held_back_)) {
    shift_held_back_ = true;
    return routed;
  }
  const KeyResult result = mapKeyDown(key);
  routed.action = result.action;
  routed.command = result.command;
  if (result.action == HostAction::player && result.command == PlayerCommand::fast_forward_on) {
    fast_forward_held_ = true;
  }
  const bool host_key = !result.show_key.has_value();
  if (host_key) {
    if (key.alt) {
      alt_held_back_ = false;  // it was part of a host key, and so was a Shift held with it
      shift_held_back_ = false;
    }
    return routed;
  }
  if (alt_held_back_) routed.show_keys.push_back(modifierKey("alt"));
  if (shift_held_back_) routed.show_keys.push_back(modifierKey("shift"));
  alt_held_back_ = false;
  shift_held_back_ = false;
  routed.show_keys.push_back(*result.show_key);
  return routed;
}

KeyRouter::Routed KeyRouter::keyUp(const HostKeyEvent& key) {
  Routed routed;
  if (key.key == HostKey::alt && alt_held_back_) {
    alt_held_back_ = false;
    routed.show_keys.push_back(modifierKey("alt"));
  }
  if (key.key == HostKey::shift && shift_held_back_) {
    // A Shift that started no host key reaches the show after the Alt it followed.
    if (alt_held_back_) routed.show_keys.push_back(modifierKey("alt"));
    alt_held_back_ = false;
    shift_held_back_ = false;
    routed.show_keys.push_back(modifierKey("shift"));
  }
  if (fast_forward_held_ && key.key == HostKey::character && key.character == 'f') {
    fast_forward_held_ = false;
    routed.action = HostAction::player;
    routed.command = PlayerCommand::fast_forward_off;
  }
  return routed;
}

}  // namespace zkv
