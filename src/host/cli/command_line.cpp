// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "host/base/quoted.h"
#include "host/capture/frame_pool.h"
#include "host/video/record_format.h"

namespace zkv {

namespace {

// The longest run a command line may ask for: about 31 years of emulated time.
constexpr double max_seconds = 1e9;
// How a number past it is refused: the limit named, so that the cause is plain.
constexpr const char* seconds_limit_text = " (at most 1000000000, about 31 years)";

// A plain decimal number: digits, optionally a point and more digits. No signs, exponents,
// infinities or hexadecimal, which strtod would take.
std::optional<double> decimal(std::string_view text) {
  // Splits at the first point only: "1.2.3" gives the whole part "1" and the fraction "2.3", whose
  // own point then fails the digit test.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // True for an empty view as well, so missing digits have to be caught by the separate tests on
  // whole and fraction.
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Refuses "" and ".". A missing whole part alone is accepted, so ".5" is half a second, while
  // "5." falls to the test for a point with nothing after it.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!digits(whole) || !digits(fraction)) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  double value = 0;
  // from_chars takes a point whatever the locale. The text has passed the digit tests by now, so
  // what can still fail here is a value outside the range of a double.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// What follows "is not a number of seconds" for text: the limit, when it is a number past it.
std::string beyondLimit(std::string_view text) {
  // Meant for text that seconds() has just refused: "1000000001" gets the limit added to its
  // message, "abc" gets nothing because no number was read.
  const auto value = decimal(text);
  return value && *value > max_seconds ? seconds_limit_text : "";
}

// A number of seconds within the limit.
std::optional<double> seconds(std::string_view text) {
  // The limit itself is accepted. No test for negative values is needed, as decimal takes no sign.
  const auto value = decimal(text);
  if (!value || *value > max_seconds) return std::nullopt;
  return value;
}

// Reads an integer of at most nine characters, leading zeros included. The largest result,
// 999999999, fits in 32 bits, so the callers can cast it to int or unsigned without loss.
// from_chars accepts a minus sign, so "-5" comes back as -5 and each caller has to refuse values
// that are too small.
std::optional<long> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Walks the list item by item and throws at the first bad one, so the caller gets the whole list
// or nothing. "1:a,2.5:enter" gives two entries, with 1 and 2.5 seconds turned into cycles. The
// entries keep the order typed, which need not be the order of time; parseCommandLine sorts them
// afterwards.
std::vector<TimedKey> parseKeys(std::string_view list) {
  std::vector<TimedKey> keys;
  if (list.empty()) throw UsageError("--keys needs SECONDS:KEY[,SECONDS:KEY...]");
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // On the last item comma is npos, and the huge length that results is cut by substr to the end
    // of the list. After a trailing comma, start equals the list's size, which substr allows; the
    // item is then empty and is refused for lacking a colon.
    const std::string_view item = list.substr(start, comma - start);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
      throw UsageError("--keys: " + quotedName(item) + " is not SECONDS:KEY");
    }
    const auto at = seconds(item.substr(0, colon));
    if (!at) {
      throw UsageError("--keys: " + quotedName(item.substr(0, colon)) +
                       " is not a number of seconds" + beyondLimit(item.substr(0, colon)));
    }
    const std::string_view name = item.substr(colon + 1);
    auto key = keyNamed(name);
    if (!key) throw UsageError("--keys: unknown key " + quotedName(name));
    keys.push_back({cycleAtSeconds(*at), std::move(*key)});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return keys;
}

// Sets both sides of the recorded picture or throws, leaving them untouched on bad input. Whether
// the size suits the container is checked in parseCommandLine, since --record may come later on
// the command line.
void parseRecordSize(std::string_view text, Options& options) {
  // The screen's own pixels, unscaled.
  if (text == "native") {
    // Returns before the range and shape tests, which a 320x200 screen would fail: it is under 240
    // rows and not 4:3 in pixels.
    options.outputs.record_width = screen_width;
    options.outputs.record_height = screen_height;
    return;
  }
  const std::size_t x = text.find('x');
  const auto width = wholeNumber(text.substr(0, x));
  // The npos test must come first: npos + 1 wraps to 0, so "640" with no x would be read a second
  // time as its own height. With "640x480x2" the height text is "480x2", which wholeNumber
  // refuses.
  const auto height = x == std::string_view::npos ? std::nullopt : wholeNumber(text.substr(x + 1));
  if (!width || !height) throw UsageError("--record-size: " + quotedName(text) + " is not WxH");
  // The lower bounds also stop the negative numbers that wholeNumber lets through.
  if (*width < 320 || *height < 240 || *width > 7680 || *height > 5760) {
    throw UsageError("--record-size: " + quotedName(text) + " is outside 320x240 to 7680x5760");
  }
  // The shape is compared by cross-multiplying, which avoids rounding: 1600x1200 gives 4800 on
  // both sides, 1602x1200 gives 4806 against 4800. 644x483 is exactly 4:3 (1932 on both sides) but
  // is refused for its odd height.
  if (*width % 2 != 0 || *height % 2 != 0 || *width * 3 != *height * 4) {
    throw UsageError("--record-size: " + quotedName(text) + " is not 4:3 with both sides even");
  }
  options.outputs.record_width = static_cast<int>(*width);
  options.outputs.record_height = static_cast<int>(*height);
}

}  // namespace

namespace {

// The value of an option that takes one of a few words; anything else is refused with a line
// naming them all ("--sync must be auto, display or exact").
template <typename Value>
Value oneOf(std::string_view option, std::string_view text,
            std::initializer_list<std::pair<std::string_view, Value>> choices) {
  // The list of words is built while searching, so it is complete exactly when no choice matched.
  // With three choices the separators come out as "auto", ", display", " or exact"; with two, as
  // "on or off". The comparison is exact, so "Auto" is refused.
  std::string names;
  std::size_t index = 0;
  for (const auto& [name, choice] : choices) {
    if (text == name) return choice;
    if (index > 0) names += index + 1 == choices.size() ? " or " : ", ";
    names += name;
    ++index;
  }
  throw UsageError(std::string(option) + " must be " + names);
}

}  // namespace

// Works in two passes: the loop reads each option by itself, then the tests after it judge the
// combinations, so options may come in any order. args must not include the program's name, as its
// first element is read as an option. When an option is repeated the last value counts, except for
// --keys, whose lists add up. The first problem found is thrown as UsageError.
Options parseCommandLine(const std::vector<std::string>& args) {
  Options options;
  // These flags record that an option was typed. Its stored value cannot tell, because a user may
  // type the very value that is the default.
  bool frame_step_given = false;
  bool record_size_given = false;
  bool lossless_given = false;
  bool sync_given = false;
  bool terminal_graphics_given = false;
  bool fullscreen_given = false;
  bool scale_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string> inline_value;
    // Splits "--name=value" at the first '=', so "--record=a=b.mkv" names the file "a=b.mkv".
    // "--wav=" yields an empty value, which differs from no value at all. Arguments with a single
    // dash are not split.
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
    }
    // Returns the inline value, or else takes the next argument and moves i past it so that the
    // loop does not read it as an option. Call it once per option: a second call would swallow
    // another argument. The next argument is taken as it stands, even if it begins with "--".
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(quotedName(arg) + " needs a value");
      return args[++i];
    };
    // Options without a value call this first, so "--headless=no" is an error instead of quietly
    // switching headless on.
    auto noValue = [&] {
      if (inline_value) throw UsageError(quotedName(arg) + " takes no value");
    };
    if (arg == "--help" || arg == "-h") {
      noValue();
      // Parsing goes on after this, so an unknown option later on the line is still refused.
      options.help = true;
    } else if (arg == "--version") {
      noValue();
      options.version = true;
    } else if (arg == "--headless") {
      noValue();
      options.headless = true;
    } else if (arg == "--seconds") {
      const std::string text = value();
      const auto end = seconds(text);
      // Zero is a valid number to seconds() but is refused here, since a run has to have some
      // length. beyondLimit adds its text only for a number that is too large.
      if (!end || *end <= 0) {
        throw UsageError("--seconds: " + quotedName(text) + " is not a positive number of seconds" +
                         beyondLimit(text));
      }
      options.show.stop_cycle = cycleAtSeconds(*end);
    } else if (arg == "--keys") {
      const auto keys = parseKeys(value());
      // Appended, not assigned, so a second --keys keeps the keys of the first. The order by time
      // is restored once, after the loop.
      options.show.keys.insert(options.show.keys.end(), keys.begin(), keys.end());
    } else if (arg == "--frames") {
      options.outputs.frames_dir = value();
      // The checks after the loop take an empty frames_dir to mean that --frames was not given, so
      // an empty value must not get through.
      if (options.outputs.frames_dir.empty()) throw UsageError("--frames needs a folder");
    } else if (arg == "--frame-step") {
      const std::string text = value();
      const auto step = wholeNumber(text);
      if (!step || *step <= 0)
        throw UsageError("--frame-step: " + quotedName(text) + " is not a positive whole number");
      options.outputs.frame_step = static_cast<unsigned>(*step);
      frame_step_given = true;
    } else if (arg == "--wav") {
      options.outputs.wav_path = value();
      if (options.outputs.wav_path.empty()) throw UsageError("--wav needs a file name");
    } else if (arg == "--trace") {
      options.outputs.trace_path = value();
      if (options.outputs.trace_path.empty()) throw UsageError("--trace needs a file name");
    } else if (arg == "--record") {
      options.outputs.record_path = value();
      // ".mkv" alone (or "dir/.mkv") is the ending with no name before it.
      const std::string_view path = options.outputs.record_path;
      // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so base is the whole
      // path.
      const std::string_view base = path.substr(path.find_last_of('/') + 1);
      // Catches a base that is nothing but an ending: a leading point, no second point, and an
      // ending that is recognised once "show" stands before it. "dir/.mkv" is refused here, while
      // ".take.mkv" has a second point and goes on to the next test.
      if (base.size() > 1 && base.front() == '.' && base.find('.', 1) == std::string_view::npos &&
          recordContainerOf("show" + std::string(base))) {
        throw UsageError("--record: " + quotedName(options.outputs.record_path) +
                         " has no name before its " + std::string(base) + " (as in show" +
                         std::string(base) + ")");
      }
      // From here on, a record_path that is not empty has a known container; the dereference of
      // recordContainerOf after the loop depends on it.
      if (options.outputs.record_path.empty() || !recordContainerOf(options.outputs.record_path)) {
        throw UsageError("--record: " + quotedName(options.outputs.record_path) +
                         " must end in .mp4, .mkv, .webp, .apng, .png or .gif");
      }
    } else if (arg == "--record-size") {
      parseRecordSize(value(), options);
      record_size_given = true;
    } else if (arg == "--lossless") {
      options.outputs.lossless = oneOf<RecordLossless>(
          arg, value(), {{"archival", RecordLossless::archival}, {"fast", RecordLossless::fast}});
      lossless_given = true;
    } else if (arg == "--speaker-filter") {
      options.show.speaker_filter = oneOf<bool>(arg, value(), {{"on", true}, {"off", false}});
    } else if (arg == "--sync") {
      options.window.sync = oneOf<SyncMode>(arg, value(),
                                            {{"auto", SyncMode::automatic},
                                             {"display", SyncMode::display},
                                             {"exact", SyncMode::exact}});
      sync_given = true;
    } else if (arg == "--terminal") {
      noValue();
      options.terminal = true;
    } else if (arg == "--terminal-graphics") {
      options.terminal_graphics = oneOf<TerminalGraphics>(arg, value(),
                                                          {{"symbols", TerminalGraphics::symbols},
                                                           {"blocks", TerminalGraphics::blocks},
                                                           {"sixel", TerminalGraphics::sixel},
                                                           {"kitty", TerminalGraphics::kitty},
                                                           {"iterm", TerminalGraphics::iterm}});
      terminal_graphics_given = true;
    } else if (arg == "--start") {
      const std::string text = value();
      const auto start = seconds(text);
      // Unlike --seconds, zero is accepted here.
      if (!start)
        throw UsageError("--start: " + quotedName(text) + " is not a number of seconds" +
                         beyondLimit(text));
      options.show.start_cycle = cycleAtSeconds(*start);
    } else if (arg == "--fullscreen") {
      noValue();
      options.window.fullscreen = true;
      fullscreen_given = true;
    } else if (arg == "--scale") {
      options.window.scale = oneOf<ScaleMode>(
          arg, value(), {{"sharp", ScaleMode::sharp}, {"integer", ScaleMode::integer}});
      scale_given = true;
    } else {
      throw UsageError("unknown option " + quotedName(arg) + " (see --help)");
    }
  }
  // Sorted once, after the last --keys, so that many --keys stay linear.
  std::stable_sort(options.show.keys.begin(), options.show.keys.end(),
                   [](const TimedKey& a, const TimedKey& b) { return a.cycle < b.cycle; });
  // Leaves before the checks on combinations, so "--help --frame-step 2" shows the help and does
  // not complain about a missing --frames.
  if (options.help || options.version) return options;
  if (frame_step_given && options.outputs.frames_dir.empty())
    throw UsageError("--frame-step needs --frames");
  if (record_size_given && options.outputs.record_path.empty())
    throw UsageError("--record-size needs --record");
  if (lossless_given && options.outputs.record_path.empty())
    throw UsageError("--lossless needs --record to .mkv");
  // --record is known to be present here, thanks to the test before. Together with the preview
  // test further on, this leaves --lossless only for a container that is neither .mp4 nor an
  // animated picture.
  if (lossless_given && recordContainerOf(options.outputs.record_path) == RecordContainer::mp4)
    throw UsageError("--lossless needs .mkv: an .mp4 is H.264 at CRF 18, never lossless");
  // The path is tested first because recordContainerOf's result is dereferenced without a check.
  const bool preview = !options.outputs.record_path.empty() &&
                       isPreview(*recordContainerOf(options.outputs.record_path));
  if (lossless_given && preview)
    throw UsageError("--lossless needs .mkv: an animated picture is always lossless");
  // A picture to share is small by default: 640x480, each screen pixel two columns and two or
  // three rows, the colours untouched.
  if (preview && !record_size_given) {
    // Must come after the loop, when both the container and the presence of --record-size are
    // known. A size that was typed, native included, is kept.
    options.outputs.record_width = preview_width;
    options.outputs.record_height = preview_height;
  }
  // Recognises native by its dimensions, as no flag is kept for it. A typed WxH cannot be mistaken
  // for it, because parseRecordSize demands at least 240 rows.
  if (options.outputs.record_width == screen_width &&
      options.outputs.record_height == screen_height &&
      recordContainerOf(options.outputs.record_path) == RecordContainer::mp4)
    throw UsageError(
        "--record-size native needs .mkv or an animated picture: .mp4's 4:2:0 colour cannot "
        "hold single-pixel colour");
  // Tests the flag, not the mode, so even "--sync auto" is refused with --headless.
  if (sync_given && options.headless) throw UsageError("--sync is for the window, not --headless");
  if (options.terminal && options.headless)
    throw UsageError("--terminal and --headless exclude each other");
  // --terminal itself is not demanded, because the terminal may also be chosen when there is no
  // display.
  if (terminal_graphics_given && options.headless)
    throw UsageError("--terminal-graphics is for the terminal, not --headless");
  // Tests the mode this time: with --terminal, "--sync auto" and "--sync exact" pass and only
  // display is refused.
  if (options.terminal && options.window.sync == SyncMode::display)
    throw UsageError("--sync display is for the window; the terminal keeps exact time");
  if (fullscreen_given && options.headless) {
    throw UsageError("--fullscreen is for the window, not --headless");
  }
  if (scale_given && options.headless)
    throw UsageError("--scale is for the window, not --headless");
  // Compared as cycles, and only when both were given. Equal times are refused too, as nothing
  // would be left to play.
  if (options.show.start_cycle && options.show.stop_cycle &&
      *options.show.start_cycle >= *options.show.stop_cycle) {
    throw UsageError("--start must come before --seconds");
  }
  if (options.headless && !options.show.stop_cycle) {
    // A headless run needs an end that is set in advance: "--keys 5:ctrl+c" will do, "--keys 5:c"
    // will not. The key may come at any time in the list.
    const bool ends = std::any_of(options.show.keys.begin(), options.show.keys.end(),
                                  [](const TimedKey& k) { return isCtrlC(k.key); });
    if (!ends) throw UsageError("--headless needs --seconds or a ctrl+c in --keys to end");
  }
  return options;
}

// Applies settings from environment variables on top of options. lookup returns null for a
// variable that is not set, and passing it in lets the caller choose where values come from.
// Unlike on the command line, a thread count that is not a positive whole number is ignored
// without an error, and the option keeps the value it had.
void readEnvironment(Options& options, const char* (*lookup)(const char*)) {
  if (const char* threads = lookup("ZKV_VIDEO_THREADS")) {
    const auto value = wholeNumber(threads);
    if (value && *value > 0) options.outputs.video_threads = static_cast<int>(*value);
  }
  // Only the variable's presence counts, so setting it to "0" also turns the report on. This is
  // assigned either way, so an earlier true is cleared when the variable is not set.
  options.realtime.pacing_report = lookup("ZKV_PACING_REPORT") != nullptr;
  if (const char* path = lookup("ZKV_PLAYER_EVENTS")) options.realtime.player_events_path = path;
  if (const char* threads = lookup("ZKV_FRAME_THREADS")) {
    const auto value = wholeNumber(threads);
    // A count above max_frame_threads is lowered to it, not ignored; video_threads above has no
    // such cap.
    if (value && *value > 0)
      options.outputs.frame_threads =
          static_cast<unsigned>(std::min<long>(*value, max_frame_threads));
  }
}

// Nothing ties this text to parseCommandLine: an option, choice word or default size changed there
// has to be changed here by hand.
std::string usageText() {
  // A raw string: line breaks and spaces are printed as they stand, so the columns are aligned by
  // hand, and a comment put inside would be printed too. A closing parenthesis directly followed
  // by a double quote would end the text early.
  return R"(Usage: zuklombvrant [OPTION]...
Plays ZU KLOMB VRANT: stick figures, a typed title, running figures and a swarm on a
320x200 four-colour screen, with a square-wave tune on the PC speaker. Ctrl+C ends it.

  --headless              no window and no sound device; emulated time runs flat out
  --seconds S             end the run at emulated second S
  --keys LIST             key presses at emulated times: SECONDS:KEY[,SECONDS:KEY...]
                          keys: ctrl+c, a..z, 0..9, space, enter, esc, left, right, up,
                          down, f1..f10, shift, ctrl, alt
  --frames DIR            write every displayed frame as DIR/NNNNNN.png (DIR empty or new)
  --frame-step N          with --frames: only frames whose number is a multiple of N
  --wav FILE              the speaker's sound as a WAV file (48000 Hz, mono, 16-bit)
  --trace FILE            the event trace, JSON Lines
  --record FILE           a video of picture and sound (.mp4: H.264/AAC, .mkv: FFV1/FLAC),
                          or a looping animated picture without sound (.webp: lossless
                          WebP, .apng or .png: APNG, .gif: GIF)
  --record-size WxH       with --record: a 4:3 size other than 1600x1200 for a video or
                          640x480 for a picture (both even)
  --record-size native    with --record to .mkv or a picture: the screen's own 320x200
                          pixels, lossless
  --lossless archival|fast
                          with --record to .mkv: FFV1 (archival, the default) or x264's
                          lossless RGB, about 4x as fast, less widely decoded (fast)
  --speaker-filter on|off the small-speaker filter on the sound (default on)
  --sync auto|display|exact
                          in the window: follow the display's refresh (display), the
                          wall clock (exact), or display where it runs at 59.92 Hz (auto)
  --terminal              play in this terminal instead of a window (also chosen where
                          there is no display and standard output is a terminal)
  --terminal-graphics symbols|blocks|sixel|kitty|iterm
                          in the terminal: draw with text symbols, only the basic block
                          elements, or a graphics protocol, instead of what the terminal
                          says it has
  --start S               begin at emulated second S (the show runs there unseen)
  --fullscreen            in the window: start fullscreen
  --scale sharp|integer   in the window: crisp at any size (sharp, the default) or whole
                          multiples of the pixels only (integer)
  --help, --version       this text, the version

In the window (none of these keys reaches the show):
  Pause, Alt+P            pause, resume          Alt+.  Alt+,   while paused: frame on, back
  Alt+Left, Alt+Right     back, forward 10 s     with Shift: 1 min
  Alt+-, Alt+=            back, forward 1 min (where the desktop takes Shift+Alt+arrows)
  Alt+PageUp, Alt+PageDown  previous, next scene Alt+Home       restart from the beginning
  Alt+F (held)            fast forward (silent)  Alt+[  Alt+]   speed 1/2x, 1x, 2x, 4x
  Alt+M                   mute                   Alt+Up Alt+Down  volume
  Alt+Enter, F11          fullscreen             F12            screenshot
In the terminal: the same keys as far as the terminal sends them (Alt+P for Pause), and
Ctrl+Z suspends the player as it does any program there (in the window it is the show's).
NO_COLOR set: the terminal's picture in its shapes, without colour.

FILE may be a device or FIFO, written directly (not all or nothing), or - for standard
output with --trace and --wav. A WAV needs a file that can seek; an .mp4 needs a file, an
.mkv streams anywhere. Other outputs are renamed into place only when all are complete.
Exit codes: 0 the show ended, 1 a failure while running, 2 a bad command line or output.
)";
}

}  // namespace zkv
