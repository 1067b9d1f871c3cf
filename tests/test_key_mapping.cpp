// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keys: what reaches the show's keyboard as a PC keyboard delivers it, and the
// host keys that act on the window once per press and never reach the show.
#include <gtest/gtest.h>

#include "host/input/key_mapping.h"

namespace zkv {
namespace {

// Feeds made-up key events to the host's two layers of key handling and checks what comes out.
// mapKeyDown judges one key press by itself and yields a key for the show, an action for the
// window, or neither. KeyRouter takes presses and releases in order and remembers held modifiers,
// so the order of calls on one router matters: an Alt waits until a later event tells whether it
// belongs to a host key. Small builders make the events, and most of the tests walk a table of
// them.
HostKeyEvent down(HostKey key, char character = 0) {
  return HostKeyEvent{key, character};
}
// Takes the event by value and hands back the changed copy, so it can wrap a down() call inside a
// table row. All three modifiers are overwritten on each call. They are plain bools in the order
// shift, ctrl, alt, so swapping two still compiles.
HostKeyEvent with(HostKeyEvent key, bool shift, bool ctrl, bool alt, bool repeat = false) {
  key.shift = shift;
  key.ctrl = ctrl;
  key.alt = alt;
  key.repeat = repeat;
  return key;
}

TEST(KeyMapping, KeysReachTheShowAsAPcKeyboardDeliversThem) {
  using K = KeyPress::Kind;
  struct Case {
    HostKeyEvent key;
    K kind;
    // The meaning depends on the kind: a character's value, an extended key's scan code, or 0 for
    // a modifier. Trace names print it in decimal, so 0x2E appears as ext:46 and 0x47 as ext:71.
    int code;
    const char* trace;
  };
  // The events carry the unshifted character and the mapping applies the modifiers. Shift turns
  // 'q' into 'Q' and '7' into '&', as on a US keyboard. Ctrl gives a letter's place in the
  // alphabet, so 'c' becomes 3 and 'a' becomes 1. Alt drops the character and leaves the scan
  // code.
  const Case cases[] = {
      {with(down(HostKey::character, 'c'), false, true, false), K::character, 3, "ctrl+c"},
      {with(down(HostKey::character, 'a'), false, true, false), K::character, 1, "code:1"},
      {down(HostKey::character, 'q'), K::character, 'q', "q"},
      {with(down(HostKey::character, 'q'), true, false, false), K::character, 'Q', "Q"},
      {down(HostKey::character, '7'), K::character, '7', "7"},
      {with(down(HostKey::character, '7'), true, false, false), K::character, '&', "&"},
      {down(HostKey::character, ' '), K::character, ' ', "space"},
      {down(HostKey::character, '/'), K::character, '/', "/"},
      {with(down(HostKey::character, 'c'), false, false, true), K::extended, 0x2E, "ext:46"},
      {down(HostKey::enter), K::character, 13, "enter"},
      {down(HostKey::escape), K::character, 27, "esc"},
      {down(HostKey::backspace), K::character, 8, "code:8"},
      {down(HostKey::left), K::extended, 0x4B, "left"},
      {down(HostKey::down), K::extended, 0x50, "down"},
      {down(HostKey::home), K::extended, 0x47, "ext:71"},
      {down(HostKey::delete_key), K::extended, 0x53, "ext:83"},
      {down(HostKey::f1), K::extended, 0x3B, "f1"},
      {down(HostKey::f10), K::extended, 0x44, "f10"},
      {down(HostKey::shift), K::modifier, 0, "shift"},
      {down(HostKey::ctrl), K::modifier, 0, "ctrl"},
      {down(HostKey::alt), K::modifier, 0, "alt"},
      // A held key's repeats reach the show as presses.
      {with(down(HostKey::character, 'x'), false, false, false, true), K::character, 'x', "x"},
      {with(down(HostKey::right), false, false, false, true), K::extended, 0x4D, "right"},
  };
  for (const Case& c : cases) {
    const KeyResult result = mapKeyDown(c.key);
    // Has to be an ASSERT, because the lines below dereference show_key, which is undefined for an
    // empty optional.
    ASSERT_TRUE(result.show_key.has_value()) << c.trace;
    EXPECT_EQ(result.show_key->kind, c.kind) << c.trace;
    EXPECT_EQ(result.show_key->code, c.code) << c.trace;
    EXPECT_EQ(traceName(*result.show_key), c.trace);
    EXPECT_EQ(result.action, HostAction::none) << c.trace;
  }
}

// A repeat of a host key gives neither an action nor a show key. Holding Alt+Enter therefore
// toggles once, and its repeats are swallowed instead of reaching the show as Enter.
TEST(KeyMapping, HostKeysActOncePerPressAndNeverReachTheShow) {
  struct Case {
    HostKeyEvent key;
    HostAction action;
  };
  const Case cases[] = {
      {with(down(HostKey::enter), false, false, true), HostAction::toggle_fullscreen},
      {with(down(HostKey::enter), false, false, true, true), HostAction::none},
      {down(HostKey::f11), HostAction::toggle_fullscreen},
      {with(down(HostKey::f11), false, false, false, true), HostAction::none},
      {down(HostKey::f12), HostAction::screenshot},
      {with(down(HostKey::f12), true, true, false), HostAction::screenshot},
      {with(down(HostKey::f12), false, false, false, true), HostAction::none},
      {down(HostKey::other), HostAction::none},
  };
  for (const Case& c : cases) {
    const KeyResult result = mapKeyDown(c.key);
    EXPECT_FALSE(result.show_key.has_value());
    EXPECT_EQ(result.action, c.action);
  }
}

TEST(KeyMapping, EverySeekHasAKeyNoWindowManagerTakes) {
  using C = PlayerCommand;
  struct Case {
    const char* what;
    HostKeyEvent key;
    // Empty means that the key must not become a player command; the loop branches on it.
    std::optional<PlayerCommand> command;
  };
  // Unlike the fullscreen and screenshot keys, a seek acts on repeats too: the repeating Alt+- row
  // still expects back_long, so holding the key keeps seeking.
  const Case cases[] = {
      {"Alt+Left", with(down(HostKey::left), false, false, true), C::back_short},
      {"Alt+Right", with(down(HostKey::right), false, false, true), C::forward_short},
      {"Shift+Alt+Left", with(down(HostKey::left), true, false, true), C::back_long},
      {"Shift+Alt+Right", with(down(HostKey::right), true, false, true), C::forward_long},
      // The minute without Shift, for desktops whose window manager takes Shift+Alt+arrows.
      {"Alt+-", with(down(HostKey::character, '-'), false, false, true), C::back_long},
      {"Alt+=", with(down(HostKey::character, '='), false, false, true), C::forward_long},
      {"Alt+- repeating", with(down(HostKey::character, '-'), false, false, true, true),
       C::back_long},
      {"Alt+PageUp", with(down(HostKey::page_up), false, false, true), C::previous_scene},
      {"Alt+PageDown", with(down(HostKey::page_down), false, false, true), C::next_scene},
      {"Alt+Home", with(down(HostKey::home), false, false, true), C::restart},
      // Plain and Ctrl keys are the show's.
      {"-", down(HostKey::character, '-'), std::nullopt},
      {"Ctrl+Alt+-", with(down(HostKey::character, '-'), false, true, true), std::nullopt},
  };
  for (const Case& c : cases) {
    const KeyResult result = mapKeyDown(c.key);
    if (c.command) {
      EXPECT_EQ(result.action, HostAction::player) << c.what;
      EXPECT_EQ(result.command, *c.command) << c.what;
      EXPECT_FALSE(result.show_key.has_value()) << c.what;
    } else {
      EXPECT_NE(result.action, HostAction::player) << c.what;
    }
  }
}

// Sets the alt flag even when the key is Alt itself, as in the presses that open the router tests.
// The local named down hides the function of that name here.
HostKeyEvent altKey(HostKey key, char character = 0, bool shift = false) {
  HostKeyEvent down{key, character};
  down.alt = true;
  down.shift = shift;
  return down;
}

TEST(KeyRouter, HostKeysGiveCommandsAndNeverReachTheShow) {
  using C = PlayerCommand;
  const std::pair<HostKeyEvent, C> cases[] = {
      {altKey(HostKey::pause), C::pause},
      {altKey(HostKey::character, 'p'), C::pause},
      {altKey(HostKey::character, '.'), C::step_frame},
      {altKey(HostKey::character, ','), C::step_back},
      {altKey(HostKey::left), C::back_short},
      {altKey(HostKey::right), C::forward_short},
      {altKey(HostKey::left, 0, true), C::back_long},
      {altKey(HostKey::right, 0, true), C::forward_long},
      {altKey(HostKey::page_up), C::previous_scene},
      {altKey(HostKey::page_down), C::next_scene},
      {altKey(HostKey::home), C::restart},
      {altKey(HostKey::character, 'f'), C::fast_forward_on},
      {altKey(HostKey::character, '['), C::slower},
      {altKey(HostKey::character, ']'), C::faster},
      {altKey(HostKey::character, 'm'), C::mute},
      {altKey(HostKey::up), C::volume_up},
      {altKey(HostKey::down), C::volume_down},
  };
  for (const auto& [key, command] : cases) {
    // A new router for each row, so that no modifier or fast forward left from the row before can
    // affect this one.
    KeyRouter router;
    EXPECT_TRUE(router.keyDown(altKey(HostKey::alt)).show_keys.empty());
    const KeyRouter::Routed routed = router.keyDown(key);
    EXPECT_EQ(routed.action, HostAction::player);
    EXPECT_EQ(routed.command, command);
    EXPECT_TRUE(routed.show_keys.empty());
    // The Alt of a host key never goes down in the show, not even when it goes up.
    EXPECT_TRUE(router.keyUp(altKey(HostKey::alt)).show_keys.empty());
  }
}

// When the wait ends in the show's favour, one result carries the held modifiers and then the key,
// in the order they were pressed.
TEST(KeyRouter, AnAltThatIsNoHostKeyReachesTheShowLate) {
  {
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    const KeyRouter::Routed routed = router.keyDown(altKey(HostKey::character, 'c'));
    ASSERT_EQ(routed.show_keys.size(), 2u);
    EXPECT_EQ(traceName(routed.show_keys[0]), "alt");
    EXPECT_EQ(traceName(routed.show_keys[1]), "ext:46");
  }
  {
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    // No key came in between, so the release settles it: the Alt was the show's, and its delayed
    // press goes out now.
    const KeyRouter::Routed up = router.keyUp(HostKeyEvent{HostKey::alt});
    ASSERT_EQ(up.show_keys.size(), 1u);
    EXPECT_EQ(traceName(up.show_keys[0]), "alt");
  }
  {
    // A Shift after the Alt waits with it: for Alt+Shift+Right nothing reaches the show, for
    // Alt+Shift+C both modifiers go down before the key, and a Shift going up sends them too.
    KeyRouter router;
    router.keyDown(altKey(HostKey::alt));
    EXPECT_TRUE(
        router.keyDown(HostKeyEvent{HostKey::shift, 0, true, false, true}).show_keys.empty());
    EXPECT_TRUE(
        router.keyDown(HostKeyEvent{HostKey::right, 0, true, false, true}).show_keys.empty());
    // The seek has used up both waiting modifiers, so neither release may send them late.
    EXPECT_TRUE(router.keyUp(HostKeyEvent{HostKey::shift}).show_keys.empty());
    EXPECT_TRUE(router.keyUp(HostKeyEvent{HostKey::alt}).show_keys.empty());
    // The same router goes on: having used up one pair must not stop a new Alt and Shift from
    // waiting.
    router.keyDown(altKey(HostKey::alt));
    router.keyDown(HostKeyEvent{HostKey::shift, 0, true, false, true});
    const KeyRouter::Routed routed =
        router.keyDown(HostKeyEvent{HostKey::character, 'c', true, false, true});
    ASSERT_EQ(routed.show_keys.size(), 3u);
    EXPECT_EQ(traceName(routed.show_keys[0]), "alt");
    EXPECT_EQ(traceName(routed.show_keys[1]), "shift");
    // No releases came since the last pair was sent, yet this Alt press has to start a new wait.
    router.keyDown(altKey(HostKey::alt));
    router.keyDown(HostKeyEvent{HostKey::shift, 0, true, false, true});
    const KeyRouter::Routed up = router.keyUp(HostKeyEvent{HostKey::shift});
    ASSERT_EQ(up.show_keys.size(), 2u);
    EXPECT_EQ(traceName(up.show_keys[1]), "shift");
  }
  {
    // The show's own keys are untouched; fast forward ends when its key goes up.
    KeyRouter router;
    // at(0) throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_EQ(traceName(router.keyDown(HostKeyEvent{HostKey::character, 'f'}).show_keys.at(0)),
              "f");
    router.keyDown(altKey(HostKey::character, 'f'));
    // The release carries no alt flag, as when Alt is let go before F. The router has to go by the
    // key itself, or fast forward would stay on.
    const KeyRouter::Routed up = router.keyUp(HostKeyEvent{HostKey::character, 'f'});
    EXPECT_EQ(up.command, PlayerCommand::fast_forward_off);
  }
}

}  // namespace
}  // namespace zkv
