// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: what it accepts, and one clear line for everything it refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"
#include "host/capture/frame_pool.h"
#include "host/cli/command_line.h"

namespace zkv {
namespace {

using testing::PrintTo;

// Feeds argument lists to parseCommandLine and checks either the Options that come back or the
// UsageError that is thrown. Most refusals sit in one table, each row with its arguments and a
// piece of the message they must give, and a single test body runs them all. Settings from the
// environment go through readEnvironment with a lookup function the test supplies, so the
// variables of the machine running the tests play no part.
Options parse(std::vector<std::string> args) {
  return parseCommandLine(args);
}

// Mixes both ways of giving a value, "--wav a.wav" as two arguments and "--wav=a.wav" as one, and
// gives the file's ending in capitals, so a change to either habit shows here.
TEST(CommandLine, ReadsEveryOption) {
  const Options o =
      parse({"--headless", "--seconds", "12.5", "--keys", "3.5:space,1:ctrl+c,3.5:left", "--frames",
             "out", "--frame-step", "3", "--wav=a.wav", "--trace", "t.jsonl", "--record", "v.MKV",
             "--record-size", "960x720", "--speaker-filter", "off"});
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.show.stop_cycle, cycleAtSeconds(12.5));
  ASSERT_EQ(o.show.keys.size(), 3u);
  // Taken in time order; equal times in the order given.
  EXPECT_EQ(o.show.keys[0].key.name, "ctrl+c");
  EXPECT_EQ(o.show.keys[1].key.name, "space");
  EXPECT_EQ(o.show.keys[2].key.name, "left");
  // A literal number, unlike the stop cycle above, which goes through cycleAtSeconds on both
  // sides. This one would catch a wrong clock rate or a wrong rounding.
  EXPECT_EQ(o.show.keys[1].cycle, 4176137u) << "round(3.5 x 1193182)";
  EXPECT_EQ(o.outputs.frames_dir, "out");
  EXPECT_EQ(o.outputs.frame_step, 3u);
  EXPECT_EQ(o.outputs.wav_path, "a.wav");
  EXPECT_EQ(o.outputs.trace_path, "t.jsonl");
  EXPECT_EQ(o.outputs.record_width, 960);
  EXPECT_EQ(o.outputs.record_height, 720);
  EXPECT_FALSE(o.show.speaker_filter);
  // Parsed without --headless, since the two together are refused.
  EXPECT_EQ(parse({"--sync", "display"}).window.sync, SyncMode::display);
  EXPECT_TRUE(parse({"--headless", "--keys", "0:ctrl+c"}).headless) << "a ctrl+c ends it";
  // The size comes before the file it belongs to. Whether native is allowed depends on the ending,
  // so that can be judged only once all arguments are read.
  const Options native = parse({"--record-size", "native", "--record", "v.mkv"});
  EXPECT_EQ(native.outputs.record_width, 320);
  EXPECT_EQ(native.outputs.record_height, 200);
  // No --lossless was given here, so archival is what a native .mkv gets unasked.
  EXPECT_EQ(native.outputs.lossless, RecordLossless::archival);
  EXPECT_EQ(parse({"--lossless", "fast", "--record", "v.mkv"}).outputs.lossless,
            RecordLossless::fast);
  EXPECT_EQ(parse({"--record", "v.mkv", "--lossless=archival"}).outputs.lossless,
            RecordLossless::archival);
  // An animated picture is 640x480 unless asked, and may have the screen's own pixels.
  for (const char* picture : {"v.webp", "v.APNG", "v.png", "v.gif"}) {
    const Options preview = parse({"--record", picture});
    EXPECT_EQ(preview.outputs.record_width, 640) << picture;
    EXPECT_EQ(preview.outputs.record_height, 480) << picture;
    // Native is accepted for pictures as well as for .mkv; the refusals table holds the .mp4 that
    // may not have it.
    const Options own = parse({"--record-size", "native", "--record", picture});
    EXPECT_EQ(own.outputs.record_width, 320) << picture;
    EXPECT_EQ(own.outputs.record_height, 200) << picture;
  }
}

// A bad value is not an error here, unlike on the command line: it counts as unset and leaves 0.
// "4x" shows that the whole text must be a number, not just its beginning.
TEST(CommandLine, EnvironmentKnobsIgnoreMalformedValues) {
  struct Case {
    // A null pointer stands for a variable that is not set, an empty string for one set to
    // nothing.
    const char* video_threads;
    const char* frame_threads;
    int want_video_threads;
    unsigned want_frame_threads;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, 0},
      {"2", "3", 2, 3},
      {"0", "0", 0, 0},
      {"-1", "x", 0, 0},
      {"4x", "", 0, 0},
      // So many frame workers are taken as the most there may be, not cut to a few.
      {"2", "100", 2, max_frame_threads},
      {"2", "999999999", 2, max_frame_threads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video_threads ? c.video_threads : "unset") + " / " +
                 (c.frame_threads ? c.frame_threads : "unset"));
    // The lookup is a plain function pointer, so the case travels through a static.
    static const Case* current = nullptr;
    // The static is initialised only once, so it must be pointed at the new case before each call.
    // A lambda can use a static without capturing it, and only a lambda without captures turns
    // into a plain function pointer.
    current = &c;
    // Made anew for each case, so a number read by an earlier one can't be mistaken for the result
    // of a later one.
    Options options;
    readEnvironment(options, [](const char* name) -> const char* {
      if (std::string_view(name) == "ZKV_VIDEO_THREADS") return current->video_threads;
      if (std::string_view(name) == "ZKV_FRAME_THREADS") return current->frame_threads;
      // Other names look unset, as getenv would report them.
      return nullptr;
    });
    EXPECT_EQ(options.outputs.video_threads, c.want_video_threads);
    EXPECT_EQ(options.outputs.frame_threads, c.want_frame_threads);
  }
}

// A refusal: the arguments, and the cause its one line must name.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  // A part of the message, found anywhere in it, so a row may stop before wording it does not care
  // about.
  const char* cause;
};

class CommandLineRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(CommandLineRefuses, WithOneLineNamingTheCause) {
  const Refusal& c = GetParam();
  try {
    parse(c.args);
    // Reached only when parse returns normally. FAIL records the failure and leaves the test, so
    // the handler below is not involved.
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    const std::string message = e.what();
    // Scripts and terminals get one line for each refusal, so even a final newline is wrong here.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos)
        << "the message \"" << message << "\" does not say \"" << c.cause << "\"";
    EXPECT_EQ(e.exitCode(), 2);
  }
}

// Each row should reach the check it names, so the rest of its arguments are kept valid: key rows
// add --seconds, and 96x72 is 4:3 and even, failing only on its range. 320x200 is both too low and
// not 4:3, and the range is what is named, so the range comes first. Rows ending in "given first"
// swap the order, because the result must not depend on it. "Native" is refused although endings
// may be in capitals.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRefuses,
    ::testing::Values(
        Refusal{"unknown option", {"--bogus"}, "unknown option '--bogus'"},
        Refusal{"missing value", {"--seconds"}, "'--seconds' needs a value"},
        Refusal{"zero seconds", {"--seconds", "0"}, "'0' is not a positive number of seconds"},
        Refusal{"negative seconds", {"--seconds", "-1"}, "'-1' is not a positive number"},
        Refusal{"exponent", {"--seconds", "1e3"}, "'1e3' is not a positive number"},
        Refusal{"nan", {"--seconds", "nan"}, "'nan' is not a positive number"},
        Refusal{"trailing point", {"--seconds", "3."}, "'3.' is not a positive number"},
        Refusal{"too long a run", {"--seconds", "99999999999"}, "'99999999999' is not a positive"},
        Refusal{"just past the limit",
                {"--seconds", "1000000001"},
                "'1000000001' is not a positive number of seconds (at most 1000000000"},
        Refusal{"a start past the limit",
                {"--start", "1000000000.5", "--seconds", "1"},
                "is not a number of seconds (at most 1000000000"},
        Refusal{"a key past the limit",
                {"--keys", "2000000000:a", "--seconds", "4"},
                "is not a number of seconds (at most 1000000000"},
        Refusal{"unknown key", {"--keys", "3:banana", "--seconds", "4"}, "unknown key 'banana'"},
        Refusal{"key without time", {"--keys", "3", "--seconds", "4"}, "'3' is not SECONDS:KEY"},
        Refusal{"empty time", {"--keys", ":a", "--seconds", "4"}, "'' is not a number of seconds"},
        Refusal{"empty item", {"--keys", "1:a,,2:b", "--seconds", "4"}, "'' is not SECONDS:KEY"},
        Refusal{"frame step alone", {"--frame-step", "2"}, "--frame-step needs --frames"},
        Refusal{"frame step zero",
                {"--frames", "d", "--frame-step", "0"},
                "'0' is not a positive whole number"},
        Refusal{"frame step word",
                {"--frames", "d", "--frame-step", "x"},
                "'x' is not a positive whole number"},
        Refusal{"record size alone", {"--record-size", "960x720"}, "--record-size needs --record"},
        Refusal{"unknown container",
                {"--record", "v.avi"},
                "must end in .mp4, .mkv, .webp, .apng, .png or .gif"},
        Refusal{"lossless picture",
                {"--record", "v.webp", "--lossless", "fast"},
                "--lossless needs .mkv: an animated picture is always lossless"},
        Refusal{"an ending alone", {"--record", ".mkv"}, "'.mkv' has no name before its .mkv"},
        Refusal{"a picture's ending alone",
                {"--record", "out/.webp"},
                "'out/.webp' has no name before its .webp"},
        Refusal{"an ending alone in a folder",
                {"--record", "videos/.mp4"},
                "'videos/.mp4' has no name before its .mp4"},
        Refusal{"not four by three",
                {"--record", "v.mp4", "--record-size", "1000x720"},
                "is not 4:3 with both sides even"},
        Refusal{"odd sides",
                {"--record", "v.mp4", "--record-size", "961x721"},
                "is not 4:3 with both sides even"},
        Refusal{"too small",
                {"--record", "v.mp4", "--record-size", "96x72"},
                "is outside 320x240 to 7680x5760"},
        Refusal{"native mp4",
                {"--record", "v.mp4", "--record-size", "native"},
                "--record-size native needs .mkv"},
        Refusal{"native mp4 given first",
                {"--record-size", "native", "--record", "v.MP4"},
                "--record-size native needs .mkv"},
        Refusal{"native in capitals",
                {"--record", "v.mkv", "--record-size", "Native"},
                "'Native' is not WxH"},
        Refusal{"native size as numbers",
                {"--record", "v.mkv", "--record-size", "320x200"},
                "is outside 320x240 to 7680x5760"},
        Refusal{"lossless alone", {"--lossless", "fast"}, "--lossless needs --record"},
        Refusal{
            "lossless mp4", {"--record", "v.mp4", "--lossless", "fast"}, "--lossless needs .mkv"},
        Refusal{"archival mp4 given first",
                {"--lossless", "archival", "--record", "v.MP4"},
                "--lossless needs .mkv"},
        Refusal{"lossless word",
                {"--record", "v.mkv", "--lossless", "quick"},
                "--lossless must be archival or fast"},
        Refusal{"filter word", {"--speaker-filter", "maybe"}, "must be on or off"},
        Refusal{"sync word", {"--sync", "sometimes"}, "must be auto, display or exact"},
        Refusal{"sync headless",
                {"--headless", "--sync", "exact", "--seconds", "1"},
                "--sync is for the window"},
        Refusal{"headless without end", {"--headless"}, "needs --seconds or a ctrl+c"},
        Refusal{"headless keys without end",
                {"--headless", "--keys", "1:a"},
                "needs --seconds or a ctrl+c"},
        Refusal{"flag with value", {"--headless=yes", "--seconds", "1"}, "takes no value"}),
    testing::CaseName{});

TEST(CommandLine, FuzzFindingsStayFixed) {
  // An unknown option with a newline in it once made a two-line message.
  const std::string found("--headless\n\0\0\0\0--se--headlc", 27);
  // The text is cut at its zero bytes into five arguments: "--headless" with the newline, three
  // empty ones, and "--se--headlc". The length 27 given above keeps the zero bytes from ending the
  // string early.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t nul; (nul = found.find('\0', start)) != std::string::npos; start = nul + 1) {
    args.push_back(found.substr(start, nul - start));
  }
  // The last piece has no zero byte after it, so the loop does not add it.
  args.push_back(found.substr(start));
  try {
    parseCommandLine(args);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    // The whole message is compared: the first bad argument is the one named, and its newline is
    // shown as the four characters \x0a, which keeps the message on one line.
    EXPECT_EQ(std::string(e.what()), "unknown option '--headless\\x0a' (see --help)");
  }
}

// Each option carries two keys for the same second, which makes 40,000 keys. They arrive from
// second 20,000 down to 1, the reverse of the order they must end up in, with a before b inside
// each second.
TEST(CommandLine, ManyKeysOptionsAreTakenInTimeOrder) {
  // 20,000 --keys options, latest first: each key is sorted into place once, not per option.
  std::vector<std::string> args{"--headless", "--seconds", "1"};
  constexpr int count = 20000;
  for (int k = count; k > 0; --k) {
    args.push_back("--keys");
    args.push_back(std::to_string(k) + ":a," + std::to_string(k) + ":b");
  }
  // The run stops after one second, yet keys timed beyond it are still accepted and kept in the
  // list.
  const Options o = parse(args);
  ASSERT_EQ(o.show.keys.size(), 2u * count);
  for (std::size_t i = 0; i < o.show.keys.size(); ++i) {
    // Two keys share a second, so entries 0 and 1 belong to second 1 and entries 39,998 and 39,999
    // to second 20,000. ASSERT stops at the first wrong entry instead of reporting thousands.
    ASSERT_EQ(o.show.keys[i].cycle, cycleAtSeconds(static_cast<double>(i / 2 + 1))) << i;
    ASSERT_EQ(o.show.keys[i].key.name, i % 2 == 0 ? "a" : "b") << "equal times in the order given";
  }
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
  // --headless without an end is refused on its own, so this shows that asking for help comes
  // before that check.
  EXPECT_TRUE(parse({"--headless", "--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_NE(usageText().find("--record-size"), std::string::npos);
}

}  // namespace
}  // namespace zkv
