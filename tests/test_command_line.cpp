// The command line: what it accepts, and one clear line for everything it refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/cli/command_line.h"

namespace zkv {
namespace {

Options parse(std::vector<std::string> args) {
  return parseCommandLine(args);
}

TEST(CommandLine, ReadsEveryOption) {
  const Options o =
      parse({"--headless", "--seconds", "12.5", "--keys", "3.5:space,1:ctrl+c,3.5:left", "--frames",
             "out", "--frame-step", "3", "--wav=a.wav", "--trace", "t.jsonl", "--record", "v.MKV",
             "--record-size", "960x720", "--speaker-filter", "off"});
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.stop_cycle, cycleAtSeconds(12.5));
  ASSERT_EQ(o.keys.size(), 3u);
  // Taken in time order; equal times in the order given.
  EXPECT_EQ(o.keys[0].key.name, "ctrl+c");
  EXPECT_EQ(o.keys[1].key.name, "space");
  EXPECT_EQ(o.keys[2].key.name, "left");
  EXPECT_EQ(o.keys[1].cycle, 4176137u) << "round(3.5 x 1193182)";
  EXPECT_EQ(o.frames_dir, "out");
  EXPECT_EQ(o.frame_step, 3u);
  EXPECT_EQ(o.wav_path, "a.wav");
  EXPECT_EQ(o.trace_path, "t.jsonl");
  EXPECT_EQ(o.record_width, 960);
  EXPECT_EQ(o.record_height, 720);
  EXPECT_FALSE(o.speaker_filter);
  EXPECT_EQ(parse({"--sync", "display"}).sync, SyncMode::display);
  EXPECT_TRUE(parse({"--headless", "--keys", "0:ctrl+c"}).headless) << "a ctrl+c ends it";
  const Options native = parse({"--record-size", "native", "--record", "v.mkv"});
  EXPECT_EQ(native.record_width, 320);
  EXPECT_EQ(native.record_height, 200);
}

TEST(CommandLine, EnvironmentKnobsIgnoreMalformedValues) {
  struct Case {
    const char* video_threads;
    const char* frame_threads;
    int want_video_threads;
    unsigned want_frame_threads;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, 0}, {"2", "3", 2, 3}, {"0", "0", 0, 0},
      {"-1", "x", 0, 0},        {"4x", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video_threads ? c.video_threads : "unset") + " / " +
                 (c.frame_threads ? c.frame_threads : "unset"));
    // The lookup is a plain function pointer, so the case travels through a static.
    static const Case* current = nullptr;
    current = &c;
    Options options;
    readEnvironment(options, [](const char* name) -> const char* {
      if (std::string_view(name) == "ZKV_VIDEO_THREADS") return current->video_threads;
      if (std::string_view(name) == "ZKV_FRAME_THREADS") return current->frame_threads;
      return nullptr;
    });
    EXPECT_EQ(options.video_threads, c.want_video_threads);
    EXPECT_EQ(options.frame_threads, c.want_frame_threads);
  }
}

TEST(CommandLine, RefusesWithOneLine) {
  const std::vector<std::vector<std::string>> bad{
      {"--bogus"},
      {"--seconds"},
      {"--seconds", "0"},
      {"--seconds", "-1"},
      {"--seconds", "1e3"},
      {"--seconds", "nan"},
      {"--seconds", "3."},
      {"--seconds", "99999999999"},
      {"--keys", "3:banana", "--seconds", "4"},
      {"--keys", "3", "--seconds", "4"},
      {"--keys", ":a", "--seconds", "4"},
      {"--keys", "1:a,,2:b", "--seconds", "4"},
      {"--frame-step", "2"},
      {"--frames", "d", "--frame-step", "0"},
      {"--frames", "d", "--frame-step", "x"},
      {"--record-size", "960x720"},
      {"--record", "v.avi"},
      {"--record", "v.mp4", "--record-size", "1000x720"},
      {"--record", "v.mp4", "--record-size", "961x721"},
      {"--record", "v.mp4", "--record-size", "96x72"},
      {"--record", "v.mp4", "--record-size", "native"},
      {"--record-size", "native", "--record", "v.MP4"},
      {"--record", "v.mkv", "--record-size", "Native"},
      {"--record", "v.mkv", "--record-size", "320x200"},
      {"--speaker-filter", "maybe"},
      {"--sync", "sometimes"},
      {"--headless", "--sync", "exact", "--seconds", "1"},
      {"--headless"},
      {"--headless", "--keys", "1:a"},
      {"--headless=yes", "--seconds", "1"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    try {
      parse(args);
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const UsageError& e) {
      const std::string message = e.what();
      EXPECT_FALSE(message.empty()) << joined;
      EXPECT_EQ(message.find('\n'), std::string::npos) << joined;
    }
  }
}

TEST(CommandLine, FuzzFindingsStayFixed) {
  // An unknown option with a newline in it once made a two-line message.
  const std::string found("--headless\n\0\0\0\0--se--headlc", 27);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t nul; (nul = found.find('\0', start)) != std::string::npos; start = nul + 1) {
    args.push_back(found.substr(start, nul - start));
  }
  args.push_back(found.substr(start));
  try {
    parseCommandLine(args);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), "unknown option '--headless\\x0a' (see --help)");
  }
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(parse({"--headless", "--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_NE(usageText().find("--record-size"), std::string::npos);
}

}  // namespace
}  // namespace zkv
