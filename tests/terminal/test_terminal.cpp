// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host's pure parts: the bytes of a terminal read back as keys, the picture's place
// in the terminal, the command line's terminal options, and a sixel picture decoded back
// and compared with the frame it was drawn from.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "../show_fixture.h"
#include "case_names.h"
#include "host/cli/command_line.h"
#include "host/input/key_mapping.h"
#include "host/terminal/cell_sampler.h"
#include "host/terminal/console_keys.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminal_query.h"
#include "machine/palette.h"

namespace zkv {
namespace {

using testing::PrintTo;

// The player's commands the key tests give.
std::string commandName(PlayerCommand command) {
  switch (command) {
    case PlayerCommand::pause:
      return "<pause>";
    case PlayerCommand::slower:
      return "<slower>";
    case PlayerCommand::faster:
      return "<faster>";
    case PlayerCommand::step_frame:
      return "<step>";
    case PlayerCommand::mute:
      return "<mute>";
    // A command without a case here still gets a name, its number, so an unexpected one shows in
    // the failed comparison instead of passing unseen.
    default:
      return "<command " + std::to_string(static_cast<int>(command)) + ">";
  }
}

// What the show and the player get from keys, as --keys names (or codes) and <commands>.
std::vector<std::string> showKeys(const std::vector<HostKeyEvent>& keys) {
  // Runs the keys through mapKeyDown in order and flattens the results into one list, so a single
  // comparison checks names, order and count. A key that maps to nothing leaves no trace, which is
  // how the cases with an empty or shortened list prove that bytes were dropped.
  std::vector<std::string> names;
  for (const HostKeyEvent& key : keys) {
    const KeyResult result = mapKeyDown(key);
    if (result.action == HostAction::screenshot) names.push_back("<screenshot>");
    if (result.action == HostAction::player) names.push_back(commandName(result.command));
    // Host actions are recorded before this test, so a key that belongs to the host alone still
    // appears. F12 gives "<screenshot>" and then stops here, which is what its case expects: one
    // entry and no show key after it.
    if (!result.show_key) continue;
    const KeyPress& press = *result.show_key;
    std::string name = press.name.empty() ? std::string() : press.name;
    // Keys without a name fall back to their code in decimal, with a prefix that keeps the two
    // kinds apart: a capital Q is 0x51 and prints as "code:81", while Home prints as "ext:71". The
    // cast makes the code print as a number.
    if (name.empty()) {
      name = (press.kind == KeyPress::Kind::extended ? "ext:" : "code:") +
             std::to_string(static_cast<int>(press.code));
    }
    names.push_back(name);
  }
  return names;
}

// The bytes field is built from a string literal, so a NUL inside the literal would end it early;
// a case that needs one has to give the length. The what text is printed when the case fails.
struct KeyCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> keys;
};

// An empty fixture that carries the parameter type and ties the test body to its table of cases.
class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, ReachTheShowAsTheWindowsDo) {
  // The whole input is parsed in one call with no clock, so what stands unfinished at the end is
  // settled at once: a final Esc is the Esc key and a final Esc [ is Alt+[. The timed suite
  // further down covers input that arrives in pieces.
  EXPECT_EQ(showKeys(terminalKeys(GetParam().bytes)), GetParam().keys) << GetParam().what;
}

// In the 8-bit meta cases the character is the key plus 0x80: C3 B0 is U+00F0, and 0xF0 - 0x80 =
// 0x70, the letter p. C3 9B gives 0x5B, the [ key, and C2 AE gives 0x2E, the full stop. C3 B8
// gives 0x78, an x, which is no player key and so yields nothing. When adding cases, remember that
// a \x escape swallows all hex digits after it, so a following digit or a letter from a to f needs
// a split literal.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TerminalKeys,
    ::testing::Values(
        KeyCase{"Ctrl+C in raw mode is a byte", "\x03", {"ctrl+c"}},
        KeyCase{"letters, digits, space", "a7 ", {"a", "7", "space"}},
        KeyCase{"a capital is Shift and the letter", "Q", {"code:81"}},
        KeyCase{"Enter and Tab", "\r\t", {"enter", "code:9"}},
        KeyCase{"Backspace as DEL", "\x7f", {"code:8"}},
        KeyCase{"Esc alone at the end of a read", "\x1b", {"esc"}},
        KeyCase{"arrows, CSI and SS3", "\x1b[A\x1b[D\x1bOB\x1bOC", {"up", "left", "down", "right"}},
        KeyCase{
            "F1 as SS3, F5 and F10 as CSI numbers", "\x1bOP\x1b[15~\x1b[21~", {"f1", "f5", "f10"}},
        KeyCase{"F12 is the screenshot, never the show's", "\x1b[24~", {"<screenshot>"}},
        KeyCase{"Home, End, Delete as the PC's extended keys",
                "\x1b[H\x1b[4~\x1b[3~",
                {"ext:71", "ext:79", "ext:83"}},
        KeyCase{"Alt+x as Esc and x", "\x1bx", {"ext:45"}},
        KeyCase{"Ctrl+Up keeps its modifiers", "\x1b[1;5A", {"up"}},
        KeyCase{"other scripts are dropped", "\xc3\xa9z", {"z"}},
        KeyCase{"a sequence cut short is no key", "\x1b[1;", {}},
        // The terminal's answers to the start's query, should they come after its timeout.
        KeyCase{"late device attributes are no key", "\x1b[?62;4;22cz", {"z"}},
        KeyCase{"a late cell size is no key", "\x1b[6;20;10tz", {"z"}},
        // xterm's default Alt: the high bit set, sent as UTF-8 (U+00F0 for Alt+P) or raw.
        KeyCase{"Alt+P as 8-bit meta in UTF-8", "\xc3\xb0", {"<pause>"}},
        KeyCase{"Alt+P as a raw 8-bit byte", "\xf0z", {"<pause>", "z"}},
        KeyCase{"Alt+[, Alt+], Alt+. and Alt+M as 8-bit meta",
                "\xc3\x9b\xc3\x9d\xc2\xae\xc3\xad",
                {"<slower>", "<faster>", "<step>", "<mute>"}},
        KeyCase{"8-bit meta of no player key is no key", "\xc3\xb8z", {"z"}},
        KeyCase{"Alt+[ at the end", "\x1b[", {"<slower>"}},
        KeyCase{"Alt+[ before another sequence", "\x1b[\x1b[A", {"<slower>", "up"}},
        KeyCase{"Alt+] then Alt+[", "\x1b]\x1b[", {"<faster>", "<slower>"}}));

// The Windows console's key events, as its virtual terminal input mode gives them (characters,
// virtual key 0) or as a console without it gives them (virtual keys and modifiers: wine's),
// read into a terminal's bytes and on to the show's keys.
struct ConsoleKeyCase {
  // Events are listed in the order the console would deliver them, presses and releases alike. The
  // keys field uses the spelling of showKeys, so these expectations can be compared directly with
  // those of the byte cases above.
  const char* name;
  std::vector<ConsoleKey> events;
  std::vector<std::string> keys;
};

// Builds a key press with a repeat count of 1. A zero virtual key stands for input that comes as
// characters, and a zero character for a key that has none; cases that need a release or a higher
// count spell out the ConsoleKey themselves.
ConsoleKey typedKey(std::uint16_t virtual_key, char16_t character, std::uint32_t modifiers = 0) {
  return ConsoleKey{true, virtual_key, character, modifiers, 1};
}

class ConsoleKeys : public ::testing::TestWithParam<ConsoleKeyCase> {};

// Events become bytes first, and the bytes are parsed once after the last event. That is why Esc,
// [ and A given as three separate events come out as one Up key. One reader serves the whole case
// because a character can span two events, as the surrogate pair does.
TEST_P(ConsoleKeys, ReachTheShowAsTheTerminalsDo) {
  ConsoleKeyBytes reader;
  std::string bytes;
  for (const ConsoleKey& event : GetParam().events) reader.add(event, bytes);
  EXPECT_EQ(showKeys(terminalKeys(bytes)), GetParam().keys) << GetParam().name;
}

// Short names for the left-hand modifiers. The AltGr case combines the right Alt with the left
// Ctrl, so it names console_right_alt in full.
constexpr std::uint32_t alt = console_left_alt;
constexpr std::uint32_t ctrl = console_left_ctrl;
// The pair D83D, DE00 encodes U+1F600: 0x3D shifted left by 10, plus 0x200, plus 0x10000. It
// yields no key, and the z after it shows that the reader has recovered. In the AltGr case @
// arrives with Ctrl and Alt both held, yet must come out as plain character 64 and not as an Alt
// or Ctrl key. The held x has a repeat count of 3 and so gives three keys from one event.
INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleKeys,
    ::testing::Values(
        ConsoleKeyCase{"a letter, and no key for its release",
                       {typedKey(0x41, 'a'), ConsoleKey{false, 0x41, 'a', 0, 1}},
                       {"a"}},
        ConsoleKeyCase{"Ctrl+C as its control character", {typedKey(0x43, 3, ctrl)}, {"ctrl+c"}},
        ConsoleKeyCase{
            "arrows as virtual keys", {typedKey(0x26, 0), typedKey(0x25, 0)}, {"up", "left"}},
        ConsoleKeyCase{"arrows as the characters of their sequence",
                       {typedKey(0, 0x1b), typedKey(0, '['), typedKey(0, 'A')},
                       {"up"}},
        ConsoleKeyCase{"Esc as a virtual key", {typedKey(0x1b, 0)}, {"esc"}},
        ConsoleKeyCase{"F1, F5, F10 as virtual keys",
                       {typedKey(0x70, 0), typedKey(0x74, 0), typedKey(0x79, 0)},
                       {"f1", "f5", "f10"}},
        ConsoleKeyCase{"F12 is the screenshot", {typedKey(0x7b, 0)}, {"<screenshot>"}},
        ConsoleKeyCase{"Home, End, Delete",
                       {typedKey(0x24, 0), typedKey(0x23, 0), typedKey(0x2e, 0)},
                       {"ext:71", "ext:79", "ext:83"}},
        ConsoleKeyCase{"Alt held, then Alt+P is the pause",
                       {typedKey(0x12, 0, alt), typedKey(0x50, 'p', alt)},
                       {"<pause>"}},
        ConsoleKeyCase{"Alt+P as the characters Esc and p",
                       {typedKey(0, 0x1b), typedKey(0, 'p')},
                       {"<pause>"}},
        ConsoleKeyCase{"AltGr (Ctrl and Alt) types its character alone",
                       {typedKey(0x51, '@', console_right_alt | ctrl), typedKey(0x5a, 'z')},
                       {"code:64", "z"}},
        ConsoleKeyCase{"a held key repeats", {ConsoleKey{true, 0x58, 'x', 0, 3}}, {"x", "x", "x"}},
        ConsoleKeyCase{"Ctrl+Up keeps its modifiers", {typedKey(0x26, 0, ctrl)}, {"up"}},
        ConsoleKeyCase{"a character beyond UTF-16's first plane, then a letter",
                       {typedKey(0, 0xd83d), typedKey(0, 0xde00), typedKey(0x5a, 'z')},
                       {"z"}}),
    testing::CaseName{});

// Reads at wall times: (bytes, ns), and what they give.
struct ReadCase {
  // Times are absolute nanoseconds, not gaps between reads, and should not decrease. An empty
  // string is a read that found no bytes; it is what gives the reader a chance to notice that time
  // has passed.
  const char* name;
  std::vector<std::pair<std::string, std::int64_t>> reads;
  std::vector<std::string> keys;
};

class TerminalKeyReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TerminalKeyReads, TellSequencesFromKeysByWhatFollowsOrByTime) {
  // One reader has to live through all reads of a case, since it holds the unfinished bytes and
  // the moment they came. A new reader for each read would turn the split sequences into separate
  // keys.
  TerminalKeyReader reader;
  std::vector<HostKeyEvent> keys;
  // Keys are gathered across reads, so a case checks what came out in total and in which order,
  // not which read produced it.
  for (const auto& [bytes, now_ns] : GetParam().reads) {
    for (const HostKeyEvent& key : reader.read(bytes, now_ns)) keys.push_back(key);
  }
  EXPECT_EQ(showKeys(keys), GetParam().keys) << GetParam().name;
}

// Nanoseconds in a millisecond, the unit that the reader's clock is given in.
constexpr std::int64_t ms = 1'000'000;
// Two cases bracket the wait for a lone Esc [: with nothing following it is still undecided at 29
// ms and gives no key, and by 31 ms it has become Alt+[. A change to the reader's timeout has to
// move both. Bytes that arrive in time win over the clock: an A after 20 ms completes the Up
// sequence, and a p after 5 ms turns Esc into Alt+P.
INSTANTIATE_TEST_SUITE_P(
    Reads, TerminalKeyReads,
    ::testing::Values(
        ReadCase{"Alt+[ once nothing follows",
                 {{"\x1b[", 0}, {"", 10 * ms}, {"", 31 * ms}},
                 {"<slower>"}},
        ReadCase{"not before", {{"\x1b[", 0}, {"", 29 * ms}}, {}},
        ReadCase{"a sequence split between reads", {{"\x1b[", 0}, {"A", 20 * ms}}, {"up"}},
        ReadCase{"Esc once nothing follows", {{"\x1b", 0}, {"", 40 * ms}}, {"esc"}},
        ReadCase{"Esc and a key split between reads", {{"\x1b", 0}, {"p", 5 * ms}}, {"<pause>"}},
        ReadCase{"8-bit meta split between reads", {{"\xc3", 0}, {"\xb0", 5 * ms}}, {"<pause>"}},
        ReadCase{"Alt+] then Alt+[ in one read",
                 {{"\x1b]\x1b[", 0}, {"", 50 * ms}},
                 {"<faster>", "<slower>"}}),
    testing::CaseName{});

// Status answers share the input stream with typed keys, so the reader has to count them and keep
// them out of the key list.
TEST(TerminalKeyReads, CountTheTerminalsStatusAnswersAsNoKey) {
  TerminalKeyReader reader;
  // The input holds one complete answer, a typed z and the start of a second answer. The z must
  // come through, and the unfinished tail must wait without giving a key.
  EXPECT_EQ(showKeys(reader.read("\x1b[0nz\x1b[0", 0)), std::vector<std::string>{"z"});
  // One and not two, as the second answer still lacks its final n.
  EXPECT_EQ(reader.takeStatusAnswers(), 1);
  // The n finishes the sequence left over from the previous read. Had the tail been forgotten,
  // this would be a typed letter n.
  EXPECT_TRUE(reader.read("n", ms).empty());
  EXPECT_EQ(reader.takeStatusAnswers(), 1);
  // Taking the count also clears it, so an answer is reported once.
  EXPECT_EQ(reader.takeStatusAnswers(), 0);
}

// A one-pixel cyan column at x = 100 on black, sampled for 40 columns of cells (320 pixels
// across, one a screen pixel) and for 20 (160 across: each takes two screen pixels, so the
// column is half of one target pixel, not lost); the rows are 25 (200 pixels, one a line).
TEST(CellSampler, AveragesByAreaAndKeepsAThinLine) {
  // The line is drawn over the full height, so the row chosen for sampling does not matter to the
  // expected values.
  Screen screen;
  for (int y = 0; y < screen_height; ++y) screen.set(100, y, 1);
  const Rgb& cyan = cga_palette[1];
  std::vector<std::uint8_t> rgb;
  // 40 columns of 8 pixels make 320, the screen's own width, so target and screen pixels match one
  // to one.
  CellSampler exact(40, 25);
  // Cells 12 and 13 of row 3: target pixels 96..111, the column at 100 (the fifth).
  exact.sample(screen, 3, 12, 14, rgb);
  // Two cells of 8 pixels across, cell_pixels lines down and three bytes a pixel; the end column,
  // 14, is not included. The check is an ASSERT because the loop below indexes into the buffer.
  ASSERT_EQ(rgb.size(), 16u * cell_pixels * 3);
  // Reads the green byte of the top line of pixels. The cells start at 12 * 8 = 96, so the column
  // at 100 falls on index 4.
  for (int x = 0; x < 16; ++x) {
    const bool line = x == 4;
    EXPECT_EQ(rgb[x * 3 + 1], line ? cyan.g : 0) << "x " << x;
  }
  CellSampler half(20, 25);
  // The buffer from the first call is passed in again, so the checks below hold only if sample
  // writes from its beginning.
  half.sample(screen, 3, 6, 7, rgb);  // target pixels 48..55: screen 96..111, the column in 50
  for (int x = 0; x < 8; ++x) {
    // Target pixel 50 covers screen pixels 100 and 101, one cyan and one black, and lies at index
    // 50 - 48 = 2. The average rounds up: a green of 255 would give 128.
    EXPECT_EQ(rgb[x * 3 + 1], x == 2 ? (cyan.g + 1) / 2 : 0) << "x " << x;
  }
  // A change is seen by the cells made of that pixel only.
  Screen moved = screen;
  moved.set(100, 30, 0);
  EXPECT_TRUE(exact.changed(moved, screen, 3, 8, 16));
  EXPECT_FALSE(exact.changed(moved, screen, 3, 0, 8));
  EXPECT_FALSE(exact.changed(moved, screen, 4, 8, 16));
}

// The size holds columns, rows, and width and height in pixels, where zeros mean that the terminal
// gave none. The place holds the left column, top row, columns, rows and the cell's width and
// height. The default cap exceeds the widths in the table and so has no effect; it stands last so
// that cases can leave it out.
struct PlaceCase {
  const char* what;
  TerminalSize size;
  int spare_rows;
  PicturePlace place;
  int max_cols = 100000;
};

class PictureFit : public ::testing::TestWithParam<PlaceCase> {};

// The whole place is compared, including the cell size the fit settled on, so a case also fixes
// whether the terminal's own pixels or the assumed 10x20 cell was used.
TEST_P(PictureFit, IsTheLargestCentredFourByThree) {
  EXPECT_EQ(fitTerminalPicture(GetParam().size, GetParam().spare_rows, GetParam().max_cols),
            GetParam().place)
      << GetParam().what;
}

// For 80x25 without pixels, 25 rows of 20 are 500 high, four by three makes that about 667 wide,
// or 67 columns of 10, and (80 - 67) / 2 leaves 6 on the left. With a row spare, 24 rows are 480
// high and 640 wide: 64 columns, 8 from the left. The capped case works from the width: 320
// columns are 3200 wide, so 2400 high, or 120 rows. Odd margins round down, and the tiny case
// keeps at least one cell each way.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureFit,
    ::testing::Values(
        // Cells twice as high as wide where the terminal gives no pixels: 25 rows need 67 cols.
        PlaceCase{"80x25, as high as it goes", {80, 25, 0, 0}, 0, {6, 0, 67, 25, 10, 20}},
        PlaceCase{"200x60", {200, 60, 0, 0}, 0, {20, 0, 160, 60, 10, 20}},
        PlaceCase{"narrow: as wide as it goes", {40, 50, 0, 0}, 0, {0, 17, 40, 15, 10, 20}},
        PlaceCase{"the terminal's own cell shape", {100, 30, 800, 480}, 0, {10, 0, 80, 30, 8, 16}},
        PlaceCase{"a row spare for sixel", {80, 25, 800, 500}, 1, {8, 0, 64, 24, 10, 20}},
        PlaceCase{"tiny", {1, 1, 0, 0}, 0, {0, 0, 1, 1, 10, 20}},
        // A huge terminal gets a picture no wider than the cap, centred.
        PlaceCase{"3000x3000 capped at 320 columns",
                  {3000, 3000, 0, 0},
                  0,
                  {1340, 1440, 320, 120, 10, 20},
                  320},
        PlaceCase{"a cap wider than the terminal does nothing",
                  {80, 25, 0, 0},
                  0,
                  {6, 0, 67, 25, 10, 20},
                  320}));

// The rest field is what the reading hands back as typed input once the answers are taken out. An
// unfinished answer is in neither the answers nor the rest.
struct AnswerCase {
  const char* what;
  std::string bytes;
  bool complete;
  bool sixel;
  bool kitty;
  int cell_width_px;
  int cell_height_px;
  std::string rest;
};

class QueryAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(QueryAnswers, AreReadAndTheKeysBetweenThemKept) {
  const AnswerCase& c = GetParam();
  const QueryReading reading = readQueryAnswers(c.bytes);
  EXPECT_EQ(reading.complete, c.complete) << c.what;
  // The reading's complete flag and the answered flag inside the answers must agree, so one
  // expected value serves both.
  EXPECT_EQ(reading.answers.answered, c.complete) << c.what;
  EXPECT_EQ(reading.answers.sixel, c.sixel) << c.what;
  EXPECT_EQ(reading.answers.kitty, c.kitty) << c.what;
  EXPECT_EQ(reading.answers.cell_width_px, c.cell_width_px) << c.what;
  EXPECT_EQ(reading.answers.cell_height_px, c.cell_height_px) << c.what;
  EXPECT_EQ(reading.rest, c.rest) << c.what;
}

// The device attributes, ending in c, are what completes a reading; the sixel flag needs a
// parameter that is exactly 4, so 14 and 44 do not count. The cell size report puts height first:
// 6;18;9 means 9 wide and 18 high. In the case with typed keys, the first c after 62;4 ends the
// answer and the second is a key, hence the c at the end of the rest.
INSTANTIATE_TEST_SUITE_P(
    Bytes, QueryAnswers,
    ::testing::Values(
        AnswerCase{"nothing yet", "", false, false, false, 0, 0, ""},
        AnswerCase{"a VT340's attributes", "\x1b[?63;1;2;4;6;9;15;16;22;28c", true, true, false, 0,
                   0, ""},
        AnswerCase{"tmux's: no sixel", "\x1b[?1;2c", true, false, false, 0, 0, ""},
        AnswerCase{"no 4 among 14 or 44", "\x1b[?64;14;44c", true, false, false, 0, 0, ""},
        AnswerCase{"kitty: OK, cell size, attributes",
                   "\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;22c", true, false, true, 9, 18, ""},
        AnswerCase{"kitty's error is no kitty", "\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?62c", true,
                   false, false, 0, 0, ""},
        AnswerCase{"keys typed meanwhile are kept in order", "a\x1b[Ab\x1b[?62;4cc", true, true,
                   false, 0, 0, "a\x1b[Abc"},
        AnswerCase{"an answer cut off waits", "x\x1b[?62;", false, false, false, 0, 0, "x"}));

struct KindCase {
  const char* what;
  TerminalFacts facts;
  TerminalAnswers answers;
  TerminalGraphics graphics;
  TerminalKind kind;
};

// Builds the facts from a few values. For colours, -1 is a terminal known to terminfo that has no
// colours, and -2 one that terminfo does not know. The default environment mode, symbols, stands
// for an environment that hints at no graphics.
TerminalFacts facts(std::string term, std::string colorterm, int colours, bool direct = false,
                    TerminalPictureMode environment = TerminalPictureMode::symbols) {
  TerminalFacts f;
  f.term = std::move(term);
  f.colorterm = std::move(colorterm);
  f.known = colours != -2;
  // Cursor addressing follows from being known, so a test of a known terminal that cannot move its
  // cursor has to clear it afterwards.
  f.cursor_addressing = f.known;
  // Both special values end up as -1 in the facts; from here on the known flag is what tells them
  // apart.
  f.colours = colours == -2 ? -1 : colours;
  f.direct_colour = direct;
  f.environment_mode = environment;
  return f;
}

// The same facts where NO_COLOR is set, or where the locale is not UTF-8.
TerminalFacts withoutColour(TerminalFacts f) {
  // The facts come by value, so the change stays in this copy and the helper can wrap a call to
  // facts() inside the table.
  f.no_color = true;
  return f;
}
TerminalFacts notUtf8(TerminalFacts f) {
  f.utf8 = false;
  return f;
}

class TerminalKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(TerminalKinds, FollowWhatTheTerminalIs) {
  const KindCase& c = GetParam();
  // The choice depends on these three arguments in the table: what the terminal is, what it
  // answered and what the user asked for. The cases vary them to show which one wins.
  const TerminalKind kind = chooseTerminalKind(c.facts, c.answers, c.graphics);
  EXPECT_EQ(kind.mode, c.kind.mode) << c.what;
  EXPECT_EQ(kind.colours, c.kind.colours) << c.what;
  EXPECT_EQ(kind.symbols, c.kind.symbols) << c.what;
}

using M = TerminalPictureMode;
using Col = TerminalColours;
using Sym = TerminalSymbols;
// An empty answer differs from a plain one: the first means that nothing came back, the second
// that the terminal replied and claimed no graphics. The two mlterm cases turn on this. The flags
// are answered, sixel and kitty, in that order.
const TerminalAnswers no_answer{};
const TerminalAnswers plain_answer{true, false, false};
const TerminalAnswers sixel_answer{true, true, false};
const TerminalAnswers kitty_answer{true, false, true};

// The order of precedence shows in pairs of cases. With the environment hinting at sixel, a plain
// answer overrules the hint and no answer lets it stand, but the iTerm hint survives a plain
// answer. NO_COLOR drops even an answered sixel to symbols, yet leaves the choice of symbols as it
// was. TERM=linux gets basic blocks and 16 colours although its facts say 8 and COLORTERM may say
// more. A forced mode beats the answers.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalKinds,
    ::testing::Values(KindCase{"256 colours without COLORTERM",
                               facts("xterm-256color", "", 256),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_256, Sym::all}},
                      KindCase{"COLORTERM=truecolor",
                               facts("xterm-256color", "truecolor", 256),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::direct, Sym::all}},
                      KindCase{"COLORTERM=24bit",
                               facts("xterm-256color", "24bit", 256),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::direct, Sym::all}},
                      KindCase{"terminfo's RGB",
                               facts("xterm-direct", "", 16777216, true),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::direct, Sym::all}},
                      KindCase{"the Linux console: basic blocks, 16 colours",
                               facts("linux", "", 8),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_16, Sym::basic_blocks}},
                      KindCase{"the console even with COLORTERM set",
                               facts("linux", "truecolor", 8),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_16, Sym::basic_blocks}},
                      KindCase{"8 colours",
                               facts("xterm", "", 8),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_8, Sym::all}},
                      KindCase{"no colours: ASCII",
                               facts("vt100", "", -1),
                               no_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::none, Sym::ascii}},
                      KindCase{"unknown to terminfo: 256",
                               facts("strange", "", -2),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_256, Sym::all}},
                      KindCase{"a VT340 answers sixel",
                               facts("xterm", "", 8),
                               sixel_answer,
                               TerminalGraphics::automatic,
                               {M::sixel, Col::indexed_8, Sym::all}},
                      KindCase{"kitty answers",
                               facts("xterm-kitty", "truecolor", 256),
                               kitty_answer,
                               TerminalGraphics::automatic,
                               {M::kitty, Col::direct, Sym::all}},
                      KindCase{"the answer before the environment",
                               facts("mlterm", "", 256, false, M::sixel),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_256, Sym::all}},
                      KindCase{"the environment where nothing answers",
                               facts("mlterm", "", 256, false, M::sixel),
                               no_answer,
                               TerminalGraphics::automatic,
                               {M::sixel, Col::indexed_256, Sym::all}},
                      KindCase{"iTerm2 has no query",
                               facts("xterm-256color", "", 256, false, M::iterm),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::iterm, Col::indexed_256, Sym::all}},
                      KindCase{"forced symbols over a sixel answer",
                               facts("xterm", "", 256),
                               sixel_answer,
                               TerminalGraphics::symbols,
                               {M::symbols, Col::indexed_256, Sym::all}},
                      KindCase{"forced blocks",
                               facts("xterm-256color", "", 256),
                               plain_answer,
                               TerminalGraphics::blocks,
                               {M::symbols, Col::indexed_256, Sym::basic_blocks}},
                      KindCase{"forced sixel",
                               facts("xterm-256color", "", 256),
                               plain_answer,
                               TerminalGraphics::sixel,
                               {M::sixel, Col::indexed_256, Sym::all}},
                      KindCase{"NO_COLOR: the shapes in the terminal's colours",
                               withoutColour(facts("xterm-256color", "truecolor", 256)),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::none, Sym::all}},
                      KindCase{"NO_COLOR over a sixel answer",
                               withoutColour(facts("xterm", "", 256)),
                               sixel_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::none, Sym::all}},
                      KindCase{"NO_COLOR on the console keeps its blocks",
                               withoutColour(facts("linux", "", 8)),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::none, Sym::basic_blocks}},
                      KindCase{"NO_COLOR on a vt100 stays ASCII",
                               withoutColour(facts("vt100", "", -1)),
                               no_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::none, Sym::ascii}},
                      KindCase{"a locale not UTF-8: ASCII in colour",
                               notUtf8(facts("xterm-256color", "", 256)),
                               plain_answer,
                               TerminalGraphics::automatic,
                               {M::symbols, Col::indexed_256, Sym::ascii}}));

// An empty string means accepted, and other text is the reason for refusal. Being unknown to
// terminfo is not enough to be refused: "strange" is as unknown as "dumb" here and still passes.
TEST(TerminalKinds, ThoseThatCannotMoveTheCursorAreRefused) {
  EXPECT_NE(terminalRefusal(facts("dumb", "", -2)), "");
  EXPECT_NE(terminalRefusal(facts("", "", -2)), "");
  // This terminal is known but has no colours, so facts() gives it cursor addressing; clearing the
  // flag makes that the one thing left to refuse it for.
  TerminalFacts glass = facts("glasstty", "", -1);
  glass.cursor_addressing = false;
  EXPECT_NE(terminalRefusal(glass), "");
  EXPECT_EQ(terminalRefusal(facts("xterm-256color", "", 256)), "");
  EXPECT_EQ(terminalRefusal(facts("strange", "", -2)), "");
  // The kitty query is an escape the Linux console would print as text.
  EXPECT_FALSE(mayAskKitty(facts("linux", "", 8)));
  EXPECT_TRUE(mayAskKitty(facts("xterm-256color", "", 256)));
}

TEST(TerminalOptions, ParseAndRefuse) {
  // Covers the value as a separate argument; the next check covers the form with an equals sign,
  // which is also accepted without --terminal.
  Options options = parseCommandLine({"--terminal", "--terminal-graphics", "sixel"});
  EXPECT_TRUE(options.terminal);
  EXPECT_EQ(options.terminal_graphics, TerminalGraphics::sixel);
  EXPECT_EQ(parseCommandLine({"--terminal-graphics=kitty"}).terminal_graphics,
            TerminalGraphics::kitty);
  EXPECT_EQ(parseCommandLine({}).terminal_graphics, TerminalGraphics::automatic);
  EXPECT_EQ(parseCommandLine({"--terminal-graphics", "blocks"}).terminal_graphics,
            TerminalGraphics::blocks);
  // Each list breaks a different rule: a graphics name that does not exist, a value given to a
  // plain switch, --terminal together with --headless, a graphics choice in a headless run, and
  // --terminal together with display sync.
  const std::vector<std::vector<std::string>> bad = {
      {"--terminal-graphics", "ascii"},
      {"--terminal=yes"},
      {"--terminal", "--headless", "--seconds", "1"},
      {"--headless", "--seconds", "1", "--terminal-graphics", "symbols"},
      {"--terminal", "--sync", "display"},
  };
  for (const auto& args : bad) {
    // The first and last arguments in the message are enough to tell the lists apart.
    EXPECT_THROW(parseCommandLine(args), UsageError) << args[0] << " " << args.back();
  }
}

// A frame of a fresh show.
// A sixel image decoded into RGB bytes of the given size: colour registers in percent, six
// pixel rows a band, runs, carriage returns and new bands. Empty if the image is malformed.
std::vector<std::uint8_t> decodeSixel(const std::string& bytes, int width, int height) {
  // The picture starts black, so a pixel that no sixel sets reads as black. The caller's size also
  // sets the bounds that drawing is clipped to.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
  std::array<Rgb, 256> registers{};
  // Searching for the start of the device control string skips cursor moves or other output sent
  // ahead of the image. The q that follows ends the string's parameters, and the image data begins
  // right after it.
  std::size_t at = bytes.find("\x1bP");
  if (at == std::string::npos) return {};
  at = bytes.find('q', at);
  if (at == std::string::npos) return {};
  ++at;
  // Reads digits from the current position and leaves it on the first character that is not one.
  // With no digits it returns 0 and does not move.
  const auto number = [&] {
    int value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      value = value * 10 + (bytes[at++] - '0');
    }
    return value;
  };
  // Converts a percentage to a byte, rounded to the nearest: 33 becomes 84, 67 becomes 171 and 100
  // becomes 255.
  const auto percent = [](int p) { return static_cast<std::uint8_t>((p * 255 + 50) / 100); };
  int x = 0;
  int band = 0;
  int colour = 0;
  while (at < bytes.size() && bytes[at] != '\x1b') {
    const char c = bytes[at++];
    int repeat = 1;
    char sixel = c;
    if (c == '"') {  // raster attributes: not needed
      while (at < bytes.size() && ((bytes[at] >= '0' && bytes[at] <= '9') || bytes[at] == ';'))
        ++at;
      continue;
    } else if (c == '#') {
      // The number selects the colour for the sixels that follow, whether or not a definition
      // comes with it. The mask keeps it within the 256 registers.
      colour = number() & 255;
      if (at < bytes.size() && bytes[at] == ';') {
        ++at;
        number();  // the colour system: 2, RGB
        // Steps over the semicolon between two numbers, as do the two increments after it.
        ++at;
        const int r = number();
        ++at;
        const int g = number();
        ++at;
        const int b = number();
        registers[static_cast<std::size_t>(colour)] = {percent(r), percent(g), percent(b)};
      }
      continue;
    } else if (c == '$') {
      // Goes back to the left edge of the same band, so that another colour can be laid over the
      // pixels already drawn there.
      x = 0;
      continue;
    } else if (c == '-') {
      x = 0;
      ++band;
      continue;
    } else if (c == '!') {
      // A run such as !12~ draws the character after the count that many times. Control then falls
      // through to the drawing code below, with sixel replaced by that character.
      repeat = number();
      if (at >= bytes.size()) return {};
      sixel = bytes[at++];
    }
    // Characters outside the 64 sixel values, such as line breaks, draw nothing and do not move
    // the position.
    if (sixel < '?' || sixel > '~') continue;
    // The value has one bit for each of the six pixels in the column, the lowest bit at the top.
    // An A is 65 - 63 = 2, so it sets just the second pixel; in band 2 that is y = 2 * 6 + 1 = 13.
    const int bits = sixel - '?';
    for (int i = 0; i < repeat; ++i, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        const int y = band * 6 + bit;
        // Clear bits leave the pixel as an earlier colour made it, which is what lets several
        // passes build up one band. Columns past the width and lines past the height are dropped,
        // so the index below stays inside the buffer.
        if ((bits & (1 << bit)) == 0 || x >= width || y >= height) continue;
        const Rgb& value = registers[static_cast<std::size_t>(colour)];
        std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        pixel[0] = value.r;
        pixel[1] = value.g;
        pixel[2] = value.b;
      }
    }
  }
  return rgb;
}

// The three sizes depend on each other: with cells of 10x20, cols * 10 must equal 320 * scale and
// rows * 20 must equal 200 * scale. For scale 3 that is 96 columns and 30 rows.
struct SixelCase {
  int cols, rows, scale;
  std::uint64_t frame;
};

class SixelPicture : public ::testing::TestWithParam<SixelCase> {};

TEST_P(SixelPicture, DecodesToTheFrame) {
  const auto [cols, rows, scale, frame_number] = GetParam();
  const Screen frame = testing::showFrame(frame_number);
  // The picture is handed a small environment of its own, ended by a null pointer, instead of that
  // of the process running the test. The text is an array because the entries are pointers to
  // non-const characters.
  char term[] = "TERM=dumb";
  char* env[] = {term, nullptr};
  TerminalPicture picture(TerminalKind{TerminalPictureMode::sixel}, env);
  // The mode has to be the one asked for, or the decoder below would be given some other kind of
  // output.
  ASSERT_EQ(picture.mode(), TerminalPictureMode::sixel);
  // Cells of 10x20 pixels: the image is 320x200 times the scale, each screen pixel a square.
  picture.place(PicturePlace{0, 0, cols, rows, 10, 20});
  const int width = screen_width * scale;
  const int height = screen_height * scale;
  // This is the first draw after placing the picture, so the output must hold the whole image and
  // not just changes.
  const std::vector<std::uint8_t> rgb = decodeSixel(picture.draw(frame), width, height);
  ASSERT_FALSE(rgb.empty()) << "not a sixel image";
  // Differences are counted and not reported one by one, since a broken image could have hundreds
  // of thousands. At 960x600 the limit below allows 57.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* got = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Sixel colours are whole percents and chafa's palette is its own choice: each decoded
      // pixel must be nearest to its frame pixel's colour, and within a few steps of it.
      int nearest = 0;
      // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first
      // palette colour replaces it.
      int nearest_distance = 1 << 30;
      for (int c = 0; c < 4; ++c) {
        const int dr = got[0] - cga_palette[c].r;
        const int dg = got[1] - cga_palette[c].g;
        const int db = got[2] - cga_palette[c].b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < nearest_distance) {
          nearest = c;
          nearest_distance = distance;
        }
      }
      // Integer division maps a block of scale by scale image pixels to one screen pixel: at scale
      // 3, columns 3 to 5 belong to screen column 1.
      const int want = frame.at(x / scale, y / scale);
      // The distance is a sum of squares, so the limit of 192 allows 8 steps in all three channels
      // at once, or 13 in a single one. Being nearest to the right colour is not enough if the
      // shade has drifted further than that.
      if (nearest != want || nearest_distance > 3 * 8 * 8) {
        // Text is built for the first wrong pixel alone, while the counter goes on through the
        // rest of the image.
        if (wrong++ == 0) {
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                  std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                  std::to_string(got[2]) + ", not colour " + std::to_string(want);
        }
      }
    }
  }
  // chafa 1.12's sixel palette lets a few pixels where cyan meets white take a blend of the two
  // (18 of 576000 on the runners' frame): at most one in ten thousand.
  EXPECT_LE(wrong, width * height / 10000) << wrong << " pixels differ, the first at " << first;
  // Nothing changed, nothing sent.
  EXPECT_TRUE(picture.draw(frame).empty());
}

INSTANTIATE_TEST_SUITE_P(Scales, SixelPicture,
                         // The crowd's first wave in white; the runners' cyan and magenta smears.
                         ::testing::Values(SixelCase{96, 30, 3, 210}, SixelCase{96, 30, 3, 3600}));

}  // namespace
}  // namespace zkv
