// The command line: what it accepts, and one clear line for everything it refuses.
#include <gtest/gtest.h>

#include <string>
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

TEST(CommandLine, ManyKeysOptionsAreTakenInTimeOrder) {
  // 20,000 --keys options, latest first: each key is sorted into place once, not per option.
  std::vector<std::string> args{"--headless", "--seconds", "1"};
  constexpr int count = 20000;
  for (int k = count; k > 0; --k) {
    args.push_back("--keys");
    args.push_back(std::to_string(k) + ":a," + std::to_string(k) + ":b");
  }
  const Options o = parse(args);
  ASSERT_EQ(o.keys.size(), 2u * count);
  for (std::size_t i = 0; i < o.keys.size(); ++i) {
    ASSERT_EQ(o.keys[i].cycle, cycleAtSeconds(static_cast<double>(i / 2 + 1))) << i;
    ASSERT_EQ(o.keys[i].key.name, i % 2 == 0 ? "a" : "b") << "equal times in the order given";
  }
}

TEST(CommandLine, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(parse({"--headless", "--help"}).help);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_NE(usageText().find("--record-size"), std::string::npos);
}

}  // namespace
}  // namespace zkv
