// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs decided before the run and written all or nothing: the refusals, the targets that
// are not regular files, the temporary names and the long WAV layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/wav_writer.h"
#include "host/cli/exit_errors.h"
#include "host/run/output_plan.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, which the test also works in; removed with everything in it.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(dir_); }
  void TearDown() override { fs::current_path(old_cwd_); }
  std::vector<std::string> names(const fs::path& path = ".") const {
    return testing::sortedNames(path);
  }
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
  fs::path old_cwd_ = fs::current_path();
};

Options headless() {
  Options options;
  options.headless = true;
  options.stop_cycle = 1193182;
  return options;
}

TEST_F(OutputFiles, RefusalsNameTheirCauseBeforeAnythingIsCreated) {
  fs::create_directory("folder");
  fs::create_directory("full");
  std::ofstream("full/000000.png") << "old";
  std::ofstream("taken.wav") << "old";
  fs::create_hard_link("taken.wav", "hardlink.jsonl");
  fs::create_symlink("taken.wav", "symlink.jsonl");
  ::mkfifo("fifo", 0644);
  fs::create_directory("frames");
  struct Case {
    const char* name;
    void (*set)(Options&);
    const char* says;
  };
  const Case cases[] = {
      {"same path", [](Options& o) { o.wav_path = o.trace_path = "a.out"; }, "the same file"},
      {"same new file by two paths",
       [](Options& o) {
         o.wav_path = "a.out";
         o.trace_path = "folder/../a.out";
       },
       "the same file"},
      {"same inode through a hard link",
       [](Options& o) {
         o.wav_path = "taken.wav";
         o.trace_path = "hardlink.jsonl";
       },
       "the same file"},
      {"same inode through a symlink",
       [](Options& o) {
         o.wav_path = "taken.wav";
         o.trace_path = "symlink.jsonl";
       },
       "the same file"},
      {"one FIFO twice",
       [](Options& o) {
         o.trace_path = "fifo";
         o.record_path = "folder/../fifo";
       },
       "the same file"},
      {"inside the frames folder",
       [](Options& o) {
         o.frames_dir = "frames";
         o.trace_path = "frames/t.jsonl";
       },
       "inside the --frames folder"},
      {"a folder", [](Options& o) { o.wav_path = "folder"; }, "is a folder"},
      {"a missing folder", [](Options& o) { o.trace_path = "missing/t.jsonl"; }, "does not exist"},
      {"frames not empty", [](Options& o) { o.frames_dir = "full"; }, "not empty"},
      {"frames a file", [](Options& o) { o.frames_dir = "taken.wav"; }, "not a folder"},
      {"frames parent missing", [](Options& o) { o.frames_dir = "missing/f"; }, "does not exist"},
      {"a WAV into a FIFO", [](Options& o) { o.wav_path = "fifo"; }, "needs a file or a device"},
      {"an .mp4 into a FIFO",
       [](Options& o) {
         fs::rename("fifo", "fifo.mp4");
         o.record_path = "fifo.mp4";
       },
       "record .mkv to stream"},
      {"read-only filesystem", [](Options& o) { o.trace_path = "/proc/sys/zkv.jsonl"; },
       "cannot be created"},
  };
  for (const Case& c : cases) {
    Options options = headless();
    c.set(options);
    const auto before = names();
    try {
      planOutputs(options);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const OutputError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
      EXPECT_EQ(e.exitCode(), 2);
    }
    EXPECT_EQ(names(), before) << c.name << ": nothing created";
    if (fs::exists("fifo.mp4")) fs::rename("fifo.mp4", "fifo");
  }
  EXPECT_EQ(slurp("taken.wav"), "old");
  EXPECT_EQ(names("full"), std::vector<std::string>{"000000.png"});
}

TEST_F(OutputFiles, TwoOutputsToOneCharacterDeviceAreFine) {
  Options options = headless();
  options.trace_path = "/dev/null";
  options.wav_path = "/dev/null";
  const OutputPlan plan = planOutputs(options);
  EXPECT_EQ(plan.trace->kind, OutputTarget::Kind::device);
  EXPECT_EQ(plan.wav->kind, OutputTarget::Kind::device);
}

TEST_F(OutputFiles, AnImmutableFileIsRefused) {
  std::ofstream("locked.wav") << "old";
  if (std::system("chattr +i locked.wav 2>/dev/null") != 0)
    GTEST_SKIP() << "chattr +i is not possible here";
  Options options = headless();
  options.wav_path = "locked.wav";
  try {
    planOutputs(options);
    ADD_FAILURE() << "accepted";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("immutable"), std::string::npos) << e.what();
  }
  ASSERT_EQ(std::system("chattr -i locked.wav"), 0);
}

void writeAll(OutputFile& file, const std::string& text) {
  ASSERT_EQ(::write(file.descriptor(), text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

TEST_F(OutputFiles, TargetsThatAreNotRegularFilesAreWrittenNotReplaced) {
  // A device node of our own: the null device made in the test's folder (as root).
  const bool have_device = ::mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0;
  ::mkfifo("fifo", 0644);
  std::ofstream("target.txt") << "old";
  fs::create_symlink("target.txt", "link.txt");
  fs::create_symlink("new.txt", "dangling.txt");

  if (have_device) {
    OutputFile file(decideOutputTarget("null", "--trace", true));
    EXPECT_TRUE(file.target().streamed());
    EXPECT_EQ(file.writerUrl().rfind("pipe:", 0), 0u);
    writeAll(file, "into the device");
    file.finishWriting();
    file.commit();
    EXPECT_TRUE(fs::is_character_file("null")) << "still the device";
  }
  {
    // A reader on the FIFO gets the stream; the FIFO stays a FIFO.
    const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile file(decideOutputTarget("fifo", "--trace", true));
    EXPECT_TRUE(file.temporaryPath().empty());
    writeAll(file, "through the fifo");
    file.finishWriting();
    file.commit();
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the fifo");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo("fifo"));
  }
  for (const char* link : {"link.txt", "dangling.txt"}) {
    // The link's target is replaced through a temporary file beside it; the link stays.
    OutputFile file(decideOutputTarget(link, "--trace", true));
    writeAll(file, "new");
    file.finishWriting();
    file.commit();
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(slurp(link), "new") << link;
  }
  EXPECT_EQ(slurp("target.txt"), "new");
  EXPECT_EQ(slurp("new.txt"), "new");
  {
    const OutputTarget out = decideOutputTarget("-", "--trace", true);
    EXPECT_EQ(out.kind, OutputTarget::Kind::standard_output);
    EXPECT_EQ(decideOutputTarget("-", "--record", false).kind, OutputTarget::Kind::replaced)
        << "'-' is a file name where standard output cannot be meant";
  }
}

TEST_F(OutputFiles, TemporaryNamesAreShortHiddenAndGoneUnlessCommitted) {
  // A final name of 250 bytes is legal, so its temporary name must be too.
  const std::string long_name(250, 'n');
  for (const std::string& name : {std::string("show.wav"), long_name}) {
    {
      OutputFile file(decideOutputTarget(name, "--wav", true));
      const std::string temp = fs::path(file.temporaryPath()).filename();
      EXPECT_EQ(temp[0], '.') << "hidden";
      EXPECT_LE(temp.size(), 40u);
      EXPECT_EQ(names(), std::vector<std::string>{temp});
    }
    EXPECT_TRUE(names().empty()) << "abandoned: removed";
    OutputFile file(decideOutputTarget(name, "--wav", true));
    writeAll(file, "x");
    file.finishWriting();
    EXPECT_FALSE(fs::exists(name)) << "finished is not yet committed";
    file.commit();
    EXPECT_EQ(names(), std::vector<std::string>{name});
    file.withdraw();
    EXPECT_TRUE(names().empty()) << "a new file withdrawn goes again";
  }
}

TEST_F(OutputFiles, ALongWavIsRf64AndAShortOneStaysAPlainWav) {
  // The layout follows the run's known length: 12.4 hours of samples fill 4 GiB.
  EXPECT_EQ(wavLayoutFor(cycleAtSeconds(3600)), WavLayout::wav);
  EXPECT_EQ(wavLayoutFor(cycleAtSeconds(24 * 3600)), WavLayout::rf64_when_needed);
  EXPECT_EQ(wavLayoutFor(std::nullopt), WavLayout::rf64_when_needed);

  struct Case {
    WavLayout layout;
    int format;
  };
  for (const Case& c : {Case{WavLayout::rf64, SF_FORMAT_RF64}, Case{WavLayout::wav, SF_FORMAT_WAV},
                        Case{WavLayout::rf64_when_needed, SF_FORMAT_WAVEX}}) {
    const std::vector<std::int16_t> samples(4800, 1000);
    {
      OutputFile file(decideOutputTarget("sound.wav", "--wav", true));
      WavWriter writer(file, c.layout);
      writer.addSamples(samples.data(), samples.size());
      writer.finish();
      file.commit();
    }
    SF_INFO info{};
    SNDFILE* wav = sf_open("sound.wav", SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format);
    EXPECT_EQ(info.frames, 4800);
    EXPECT_EQ(info.samplerate, 48000);
    sf_close(wav);
  }
}

}  // namespace
}  // namespace zkv
