// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keys: what reaches the show's keyboard as a PC keyboard delivers it, and the
// host keys that act on the window once per press and never reach the show.
#include <gtest/gtest.h>

#include "host/input/key_mapping.h"

namespace zkv {
namespace {

// Sets only the key and its character; the modifier and repeat flags keep the defaults of KeyDown
// until with() changes them. Character 0 is for keys such as Enter or F1 that are identified by
// the HostKey alone.
KeyDown down(HostKey key, char character = 0) {
  return KeyDown{key, character};
}
// Works on its own copy, so it can wrap a down() call directly in a table row. The flags go in the
// order shift, ctrl, alt, repeat, and all four are overwritten, whatever the key held before.
KeyDown with(KeyDown key, bool shift, bool ctrl, bool alt, bool repeat = false) {
  key.shift = shift;
  key.ctrl = ctrl;
  key.alt = alt;
  key.repeat = repeat;
  return key;
}

// Each row is one rule of the translation. Ctrl turns a letter into its place in the alphabet (c
// gives 3, a gives 1), Shift applies the US layout (7 gives &), and Alt replaces the character
// with an extended key holding the scan code (c gives 0x2E). A modifier pressed alone still
// reaches the show, as kind modifier with code 0.
TEST(KeyMapping, KeysReachTheShowAsAPcKeyboardDeliversThem) {
  using K = KeyPress::Kind;
  struct Case {
    KeyDown key;
    K kind;
    int code;
    // The expected traceName: a name where the key has one, otherwise code: or ext: followed by
    // the code in decimal, so 0x2E reads ext:46 and 0x47 reads ext:71.
    const char* trace;
  };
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
    // Has to be an ASSERT, because the lines below dereference show_key; an empty optional there
    // would be undefined behaviour. It ends the test at the first row that yields no key.
    ASSERT_TRUE(result.show_key.has_value()) << c.trace;
    EXPECT_EQ(result.show_key->kind, c.kind) << c.trace;
    EXPECT_EQ(result.show_key->code, c.code) << c.trace;
    EXPECT_EQ(traceName(*result.show_key), c.trace);
    EXPECT_EQ(result.action, WindowAction::none) << c.trace;
  }
}

// A repeat of a host key yields neither an action nor a show key. Holding Alt+Enter therefore
// toggles the screen once and does not leak Enter presses into the show, although plain Enter is a
// show key with code 13. F12 takes its screenshot with Shift and Ctrl held too, and HostKey::other
// is dropped altogether.
TEST(KeyMapping, HostKeysActOncePerPressAndNeverReachTheShow) {
  struct Case {
    KeyDown key;
    WindowAction action;
  };
  const Case cases[] = {
      {with(down(HostKey::enter), false, false, true), WindowAction::toggle_fullscreen},
      {with(down(HostKey::enter), false, false, true, true), WindowAction::none},
      {down(HostKey::f11), WindowAction::toggle_fullscreen},
      {with(down(HostKey::f11), false, false, false, true), WindowAction::none},
      {down(HostKey::f12), WindowAction::screenshot},
      {with(down(HostKey::f12), true, true, false), WindowAction::screenshot},
      {with(down(HostKey::f12), false, false, false, true), WindowAction::none},
      {down(HostKey::other), WindowAction::none},
  };
  for (const Case& c : cases) {
    const KeyResult result = mapKeyDown(c.key);
    EXPECT_FALSE(result.show_key.has_value());
    EXPECT_EQ(result.action, c.action);
  }
}

// Player commands differ from the window's other actions in that a repeat still counts: Alt+- held
// down keeps giving back_long. Ctrl together with Alt cancels the command, so the mapping has to
// look at Ctrl as well as Alt.
TEST(KeyMapping, EverySeekHasAKeyNoWindowManagerTakes) {
  using C = PlayerCommand;
  struct Case {
    const char* what;
    KeyDown key;
    // Empty means that the key must not become a player command; what else becomes of it is left
    // open by such a row.
    std::optional<PlayerCommand> command;
  };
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
      // The action says that a command is present and the command says which one, so both are
      // checked. A seek key must also stay out of the show's keyboard, or the show would react to
      // the keystroke as well as being moved.
      EXPECT_EQ(result.action, WindowAction::player) << c.what;
      EXPECT_EQ(result.command, *c.command) << c.what;
      EXPECT_FALSE(result.show_key.has_value()) << c.what;
    } else {
      EXPECT_NE(result.action, WindowAction::player) << c.what;
    }
  }
}

}  // namespace
}  // namespace zkv
