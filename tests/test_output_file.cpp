// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs decided before the run and written all or nothing: the refusals, the targets that
// are not regular files, the descriptors named as files, the temporary names, the commit and its
// withdrawal, the old file's mode, a killed run's leftovers and the long WAV layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/capture/wav_writer.h"
#include "host/cli/command_line.h"
#include "host/files/output_file.h"
#include "host/run/output_plan.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, which the test also works in; removed with everything in it.
class OutputFiles : public ::testing::Test {
 protected:
  // The working folder changes for the whole process, so relative names in the tests land in the
  // temporary folder. TearDown must switch back before the members are destroyed, while the
  // temporary folder is still the current one.
  void SetUp() override { fs::current_path(dir_); }
  void TearDown() override { fs::current_path(old_cwd_); }
  // The tests compare this list as a whole. A hidden temporary file left behind therefore fails a
  // check just as a wrong final name does.
  std::vector<std::string> names(const fs::path& path = ".") const {
    return testing::sortedNames(path);
  }
  // A file that cannot be opened reads as an empty string, so comparing with the expected text
  // also fails when the file is absent.
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Declaration order matters: dir_ is initialised from temp_, and old_cwd_ is read during
  // construction, before SetUp changes the folder.
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
  fs::path old_cwd_ = fs::current_path();
  // One generator serves all the output files of a test, so two files made in one test draw
  // successive suffixes. The fixed seed repeats the same sequence on each run.
  TemporaryNames names_{20261224};
};

// A descriptor opened by the test, moved to a number of its choosing, closed at the end.
class Descriptor {
 public:
  // dup2 makes number share the open file description of opened, so O_APPEND and the access mode
  // carry over. The two numbers must differ: with equal ones dup2 does nothing and the close would
  // shut the only descriptor.
  Descriptor(int opened, int number) : number_(number) {
    EXPECT_GE(opened, 0);
    EXPECT_EQ(::dup2(opened, number), number);
    ::close(opened);
  }
  ~Descriptor() { ::close(number_); }
  // The object owns the number. A copy would close it a second time, perhaps after the number had
  // been reused for another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int number() const { return number_; }

 private:
  int number_;
};

Options headless() {
  Options options;
  options.headless = true;
  options.show.stop_cycle = 1193182;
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
  // Descriptors as a shell leaves them: 57 appending (>>), 58 for reading only (<), 59 closed.
  std::ofstream("app.log") << "IMPORTANT\n";
  const Descriptor appending(::open("app.log", O_WRONLY | O_APPEND), 57);
  const Descriptor reading(::open("app.log", O_RDONLY), 58);
  ::close(59);
  struct Case {
    const char* name;
    void (*set)(Options&);
    const char* says;
  };
  const Case cases[] = {
      {"same path", [](Options& o) { o.outputs.wav_path = o.outputs.trace_path = "a.out"; },
       "the same file"},
      {"same new file by two paths",
       [](Options& o) {
         o.outputs.wav_path = "a.out";
         o.outputs.trace_path = "folder/../a.out";
       },
       "the same file"},
      {"same inode through a hard link",
       [](Options& o) {
         o.outputs.wav_path = "taken.wav";
         o.outputs.trace_path = "hardlink.jsonl";
       },
       "the same file"},
      {"same inode through a symlink",
       [](Options& o) {
         o.outputs.wav_path = "taken.wav";
         o.outputs.trace_path = "symlink.jsonl";
       },
       "the same file"},
      {"one FIFO twice",
       [](Options& o) {
         o.outputs.trace_path = "fifo";
         o.outputs.record_path = "folder/../fifo";
       },
       "the same file"},
      {"inside the frames folder",
       [](Options& o) {
         o.outputs.frames_dir = "frames";
         o.outputs.trace_path = "frames/t.jsonl";
       },
       "inside the --frames folder"},
      {"a folder", [](Options& o) { o.outputs.wav_path = "folder"; }, "is a folder"},
      {"a missing folder", [](Options& o) { o.outputs.trace_path = "missing/t.jsonl"; },
       "does not exist"},
      {"frames not empty", [](Options& o) { o.outputs.frames_dir = "full"; }, "not empty"},
      {"frames a file", [](Options& o) { o.outputs.frames_dir = "taken.wav"; }, "not a folder"},
      {"frames parent missing", [](Options& o) { o.outputs.frames_dir = "missing/f"; },
       "does not exist"},
      {"a WAV into a FIFO", [](Options& o) { o.outputs.wav_path = "fifo"; },
       "needs a file or a device"},
      {"an .mp4 into a FIFO",
       [](Options& o) {
         fs::rename("fifo", "fifo.mp4");
         o.outputs.record_path = "fifo.mp4";
       },
       "record .mkv to stream"},
      {"read-only filesystem", [](Options& o) { o.outputs.trace_path = "/proc/sys/zkv.jsonl"; },
       "cannot be created"},
      {"a WAV onto a descriptor open for append",
       [](Options& o) { o.outputs.wav_path = "/dev/fd/57"; }, "cannot be appended to"},
      {"a WAV onto /proc/self/fd/N open for append",
       [](Options& o) { o.outputs.wav_path = "/proc/self/fd/57"; }, "cannot be appended to"},
      {"a descriptor open for reading", [](Options& o) { o.outputs.trace_path = "/dev/fd/58"; },
       "open for reading only"},
      {"a descriptor that is not open", [](Options& o) { o.outputs.trace_path = "/dev/fd/59"; },
       "descriptor 59 is not open"},
      {"one descriptor by two names",
       [](Options& o) {
         o.outputs.trace_path = "/dev/fd/57";
         o.outputs.record_path = "/proc/self/fd/57";
       },
       "the same file"},
  };
  for (const Case& c : cases) {
    Options options = headless();
    c.set(options);
    const auto before = names();
    try {
      planOutputs(options.outputs);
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
  EXPECT_EQ(slurp("app.log"), "IMPORTANT\n");
  EXPECT_EQ(names("full"), std::vector<std::string>{"000000.png"});
}

// Whether planOutputs takes the trace and the WAV at these two names, and says why not.
std::string refusalOf(const std::string& trace, const std::string& wav) {
  OutputRequest request;
  request.trace_path = trace;
  request.wav_path = wav;
  try {
    planOutputs(request);
    return "";
  } catch (const OutputError& e) {
    return e.what();
  }
}

TEST_F(OutputFiles, OneNewFileReachedByTwoNamesIsRefused) {
  // Names that only differ in case are two files where case counts (here), one where it does
  // not: the folder is asked, and the question leaves nothing behind.
  fs::create_directory("plain");
  EXPECT_EQ(refusalOf("plain/a.wav", "plain/A.wav"), "");
  EXPECT_TRUE(names("plain").empty());

  // A bind mount of the same folder: one folder, whatever the path.
  fs::create_directory("sub");
  if (std::system("mount --bind . sub 2>/dev/null") != 0) {
    std::puts("not tried: a bind mount, which needs root");
  } else {
    const std::string refusal = refusalOf("a.wav", "sub/a.wav");
    EXPECT_EQ(std::system("umount sub"), 0);
    EXPECT_NE(refusal.find("the same file"), std::string::npos) << refusal;
  }

  // A folder that ignores case (vfat), where one can be made.
  fs::create_directory("fat");
  if (std::system("truncate -s 4M fat.img && mkfs.vfat fat.img >/dev/null 2>&1 && "
                  "mount -o loop fat.img fat 2>/dev/null") != 0) {
    std::puts("not tried: a vfat folder (mkfs.vfat, a loop device and root needed)");
  } else {
    const std::string refusal = refusalOf("fat/A.wav", "fat/a.wav");
    EXPECT_TRUE(names("fat").empty());
    EXPECT_EQ(std::system("umount fat"), 0);
    EXPECT_NE(refusal.find("the same file"), std::string::npos) << refusal;
  }
  fs::remove("fat.img");
}

TEST_F(OutputFiles, TwoOutputsToOneCharacterDeviceAreFine) {
  Options options = headless();
  options.outputs.trace_path = "/dev/null";
  options.outputs.wav_path = "/dev/null";
  const OutputPlan plan = planOutputs(options.outputs);
  EXPECT_EQ(plan.trace->kind, OutputTarget::Kind::device);
  EXPECT_EQ(plan.wav->kind, OutputTarget::Kind::device);
}

TEST_F(OutputFiles, AnImmutableFileIsRefused) {
  std::ofstream("locked.wav") << "old";
  if (std::system("chattr +i locked.wav 2>/dev/null") != 0)
    GTEST_SKIP() << "chattr +i is not possible here";
  Options options = headless();
  options.outputs.wav_path = "locked.wav";
  try {
    planOutputs(options.outputs);
    ADD_FAILURE() << "accepted";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("immutable"), std::string::npos) << e.what();
  }
  ASSERT_EQ(std::system("chattr -i locked.wav"), 0);
}

// Expects a single write to take the whole text, so a short write counts as a failure. A failed
// ASSERT here leaves only this helper; the calling test goes on.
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

  // Making a device node needs privilege. Without it this block is passed over and the FIFO and
  // link parts still run.
  if (have_device) {
    OutputFile file(decideOutputTarget("null", "--trace", true), names_);
    EXPECT_TRUE(file.target().streamed());
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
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
    // The reading end has to be open first: opening a FIFO for writing with no reader either
    // blocks or fails. The non-blocking flag let the reader open without a writer.
    OutputFile file(decideOutputTarget("fifo", "--trace", true), names_);
    EXPECT_TRUE(file.temporaryPath().empty());
    writeAll(file, "through the fifo");
    file.finishWriting();
    file.commit();
    // Zero-filled so that the 16 bytes read, the length of the text, are followed by a terminator
    // for the string comparison.
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the fifo");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo("fifo"));
  }
  for (const char* link : {"link.txt", "dangling.txt"}) {
    // The link's target is replaced through a temporary file beside it; the link stays.
    OutputFile file(decideOutputTarget(link, "--trace", true), names_);
    writeAll(file, "new");
    file.finishWriting();
    // Commit is called without prepareCommit in this test, so it has to work on its own as well as
    // after a separate preparation.
    file.commit();
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(slurp(link), "new") << link;
  }
  // By now both output files are destroyed without having been settled or withdrawn: a committed
  // file outlives its object. The dangling link had its target created under the name it pointed
  // to.
  EXPECT_EQ(slurp("target.txt"), "new");
  EXPECT_EQ(slurp("new.txt"), "new");
  {
    // The last argument decides what a dash means: with true it is standard output, with false an
    // ordinary file name.
    const OutputTarget out = decideOutputTarget("-", "--trace", true);
    EXPECT_EQ(out.kind, OutputTarget::Kind::descriptor);
    EXPECT_EQ(decideOutputTarget("-", "--record", false).kind, OutputTarget::Kind::replaced)
        << "'-' is a file name where standard output cannot be meant";
  }
}

// A filesystem without unnamed files (O_TMPFILE): a hidden name from the start.
const OutputFile::Opening named{OutputFile::Temporary::named, nullptr};

TEST_F(OutputFiles, TemporaryNamesAreShortHiddenAndGoneUnlessCommitted) {
  // A final name of 250 bytes is legal, so its temporary name must be too.
  const std::string long_name(250, 'n');
  for (const std::string& name : {std::string("show.wav"), long_name}) {
    {
      OutputFile file(decideOutputTarget(name, "--wav", true), names_, named);
      const std::string temp = fs::path(file.temporaryPath()).filename();
      EXPECT_EQ(temp[0], '.') << "hidden";
      // Built like .show.wav-XXXXXX, the temporary name for the long one would take 1 + 250 + 1 +
      // 6 = 258 bytes, over the usual limit of 255. The base name must therefore be cut.
      EXPECT_LE(temp.size(), 40u);
      // The temporary file is the sole entry, so the final name has not been created or reserved
      // while the file is being written.
      EXPECT_EQ(names(), std::vector<std::string>{temp});
    }
    EXPECT_TRUE(names().empty()) << "abandoned: removed";
    OutputFile file(decideOutputTarget(name, "--wav", true), names_, named);
    writeAll(file, "x");
    file.finishWriting();
    EXPECT_FALSE(fs::exists(name)) << "finished is not yet committed";
    file.prepareCommit();
    file.commit();
    EXPECT_EQ(names(), std::vector<std::string>{name});
    // Nothing stood under this name before the commit, so withdrawing means deleting. It also
    // empties the folder for the next name.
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
  // An open-ended run's WAV that fits ends as a plain PCM WAV (format tag 1), which every
  // reader takes; its room for RF64's sizes stays as a JUNK chunk.
  for (const Case& c : {Case{WavLayout::rf64, SF_FORMAT_RF64}, Case{WavLayout::wav, SF_FORMAT_WAV},
                        Case{WavLayout::rf64_when_needed, SF_FORMAT_WAV}}) {
    const std::vector<std::int16_t> samples(4800, 1000);
    {
      OutputFile file(decideOutputTarget("sound.wav", "--wav", true), names_);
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
    const std::string bytes = slurp("sound.wav");
    const std::size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    EXPECT_EQ(bytes.substr(fmt + 8, 2), std::string("\x01\x00", 2)) << "format tag";
  }
}

TEST_F(OutputFiles, AFailedWriteOfTheWavSizesFailsTheFile) {
  // The sizes go over the start of the file last; a disk that refuses that write (ENOSPC on a
  // copy-on-write filesystem, EIO) must fail the output, not leave a header of zero sizes.
  // Here the descriptor turns read-only under the writer once the samples are out.
  const std::vector<std::int16_t> samples(32 * 1024, 1000);  // exactly one write's worth
  OutputFile file(decideOutputTarget("sound.wav", "--wav", true), names_);
  WavWriter writer(file, WavLayout::wav);
  writer.addSamples(samples.data(), samples.size());
  const int read_only = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(read_only, 0);
  ASSERT_EQ(::dup2(read_only, file.descriptor()), file.descriptor());
  ::close(read_only);
  try {
    writer.finish();
    ADD_FAILURE() << "the failed write of the sizes went unnoticed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
}

TEST_F(OutputFiles, NamesOfOpenDescriptorsWriteIntoTheOpenStream) {
  // `>> app.log` as the shell does it: the file behind the descriptor is written into at its
  // end, never replaced by a new file.
  std::ofstream("app.log") << "IMPORTANT\n";
  // A link stores only text, so it can be made before descriptor 57 exists. Resolving must stop at
  // the descriptor: following it on to app.log would find a regular file, which would then be
  // replaced.
  fs::create_symlink("/dev/fd/57", "link-to-57");
  const Descriptor log(::open("app.log", O_WRONLY | O_APPEND), 57);
  struct stat before {};
  ASSERT_EQ(::stat("app.log", &before), 0);
  struct Case {
    const char* name;
    int descriptor;
  };
  for (const Case& c : {Case{"/dev/stdout", 1}, Case{"/dev/stderr", 2}, Case{"-", 1},
                        Case{"/dev/fd/57", 57}, Case{"/proc/self/fd/57", 57},
                        Case{"/proc/thread-self/fd/57", 57}, Case{"link-to-57", 57}}) {
    const OutputTarget target = decideOutputTarget(c.name, "--trace", true);
    EXPECT_EQ(target.kind, OutputTarget::Kind::descriptor) << c.name;
    EXPECT_EQ(target.descriptor, c.descriptor) << c.name;
    EXPECT_TRUE(target.streamed()) << c.name;
    // Standard output and standard error are checked only for how they are recognised; writing to
    // them would mix with the test's own output.
    if (c.descriptor != 57) continue;
    EXPECT_TRUE(target.appends) << c.name;
    OutputFile file(target, names_);
    const std::string line = std::string(c.name) + "\n";
    // The GNU C library returns 1 from a successful fputs. The text may stay in the stream's
    // buffer for now, so app.log is not read until the loop is over.
    ASSERT_EQ(std::fputs(line.c_str(), file.stream()), 1);
    file.finishWriting();
    file.prepareCommit();
    file.commit();
    // The four steps must also work for a descriptor, where there is nothing to rename. They must
    // leave 57 itself open, since the following cases write to it again.
    file.settle();
  }
  EXPECT_EQ(slurp("app.log"),
            "IMPORTANT\n/dev/fd/57\n/proc/self/fd/57\n/proc/thread-self/fd/57\nlink-to-57\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"app.log", "link-to-57"})) << "nothing beside it";
  struct stat after {};
  ASSERT_EQ(::stat("app.log", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not one renamed over it";
}

TEST_F(OutputFiles, UnnamedWhileWrittenHiddenWhenFinishedFinalWhenCommitted) {
  OutputFile file(decideOutputTarget("show.wav", "--wav", true), names_);
  if (file.temporaryPath().empty() && !names().empty()) FAIL() << names().front();
  if (!file.temporaryPath().empty()) GTEST_SKIP() << "no unnamed files on this filesystem";
  writeAll(file, "x");
  EXPECT_TRUE(names().empty()) << "nothing to see while it is written";
  file.finishWriting();
  EXPECT_TRUE(names().empty()) << "a single file stays unnamed until the commit";
  file.prepareCommit();
  const std::string temp = fs::path(file.temporaryPath()).filename();
  EXPECT_EQ(temp.rfind(".show.wav.zkv-unfinished-", 0), 0u) << temp;
  EXPECT_EQ(temp.size(), std::string(".show.wav.zkv-unfinished-XXXXXX").size()) << temp;
  EXPECT_EQ(names(), std::vector<std::string>{temp});
  file.commit();
  EXPECT_EQ(names(), std::vector<std::string>{"show.wav"});
  EXPECT_EQ(slurp("show.wav"), "x");

  // Abandoned at any step before the commit: nothing at all.
  for (const int steps : {0, 1, 2}) {
    {
      OutputFile abandoned(decideOutputTarget("other.wav", "--wav", true), names_);
      writeAll(abandoned, "y");
      if (steps >= 1) abandoned.finishWriting();
      if (steps >= 2) abandoned.prepareCommit();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"show.wav"}) << steps << " steps";
  }
}

TEST_F(OutputFiles, AWithdrawnCommitPutsBackWhatWasThere) {
  // The old file back byte for byte (and inode for inode) over the new one; a new name free.
  std::ofstream("old.wav") << "OLD";
  struct stat before {};
  ASSERT_EQ(::stat("old.wav", &before), 0);
  // Both ways of creating the temporary file must give the same result. As old.wav is restored in
  // the first round, the second replaces and restores that same inode again.
  for (const OutputFile::Temporary temporary :
       {OutputFile::Temporary::unnamed_where_possible, OutputFile::Temporary::named}) {
    for (const char* name : {"old.wav", "new.wav"}) {
      OutputFile file(decideOutputTarget(name, "--wav", true), names_, {temporary, nullptr});
      writeAll(file, "NEW");
      file.finishWriting();
      file.prepareCommit();
      file.commit();
      EXPECT_EQ(slurp(name), "NEW") << name;
      // Until withdraw or settle is called, the old file has to be kept somewhere it can be
      // renamed from. Copying its bytes back would fail the inode check below.
      file.withdraw();
      EXPECT_EQ(names(), std::vector<std::string>{"old.wav"}) << name;
    }
  }
  EXPECT_EQ(slurp("old.wav"), "OLD");
  struct stat after {};
  ASSERT_EQ(::stat("old.wav", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the old file itself";
  // A link count of 1 shows that the name under which the old file was kept during the commit is
  // gone too.
  EXPECT_EQ(after.st_nlink, 1u) << "and no other name of it left";
  // Settled instead, the old one goes for good.
  OutputFile file(decideOutputTarget("old.wav", "--wav", true), names_);
  writeAll(file, "NEW");
  file.finishWriting();
  file.prepareCommit();
  file.commit();
  // Settling gives up the way back: the kept old file is deleted, and the listing below would show
  // it if it stayed.
  file.settle();
  EXPECT_EQ(names(), std::vector<std::string>{"old.wav"});
  EXPECT_EQ(slurp("old.wav"), "NEW");
}

TEST_F(OutputFiles, AnOldFileThatWillNotGoIsSaidAndTheNextRunRemovesIt) {
  std::ofstream("old.wav") << "OLD";
  OutputFile::Opening refusing;
  refusing.remove_old = [](const char*) {
    errno = EPERM;
    return -1;
  };
  {
    OutputFile file(decideOutputTarget("old.wav", "--wav", true), names_, refusing);
    writeAll(file, "NEW");
    file.finishWriting();
    file.prepareCommit();
    file.commit();
    const std::string warning = file.settle();
    EXPECT_NE(warning.find("the old 'old.wav' could not be removed (Operation not permitted)"),
              std::string::npos)
        << warning;
    EXPECT_NE(warning.find("which the next run writing there removes"), std::string::npos);
    EXPECT_EQ(warning.find('\n'), std::string::npos);
  }
  EXPECT_EQ(slurp("old.wav"), "NEW");
  ASSERT_EQ(names().size(), 2u) << "the old one kept aside under its hidden name";
  removeLeftoverTemporaries(decideOutputTarget("old.wav", "--wav", true));
  EXPECT_EQ(names(), std::vector<std::string>{"old.wav"});
}

TEST_F(OutputFiles, ATargetThatBecameAFolderFailsBeforeAnythingMoves) {
  std::ofstream("t.jsonl") << "OLD";
  OutputFile file(decideOutputTarget("t.jsonl", "--trace", true), names_);
  writeAll(file, "NEW");
  file.finishWriting();
  // The change comes after the target was judged a regular file, so the earlier decision is out of
  // date and prepareCommit has to look again.
  fs::remove("t.jsonl");
  fs::create_directory("t.jsonl");
  try {
    file.prepareCommit();
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write 't.jsonl': it is now a folder");
  }
  EXPECT_TRUE(fs::is_directory("t.jsonl"));
}

TEST_F(OutputFiles, AReplacedFileKeepsItsModeAndOwner) {
  struct Case {
    mode_t mode;
    uid_t owner;
  };
  // Giving a file to another user needs root. For other users the loop checks the mode alone.
  const bool root = ::geteuid() == 0;
  // The replacement is a new file with a mode of its own, so the old one must be copied over. 0444
  // shows that a file without write permission can be replaced, and 0755 that the execute bits
  // survive.
  for (const Case& c : {Case{0600, 4242}, Case{0640, 0}, Case{0444, 4343}, Case{0755, 0}}) {
    std::ofstream("kept.wav") << "old";
    ASSERT_EQ(::chmod("kept.wav", c.mode), 0);
    if (root) {
      ASSERT_EQ(::chown("kept.wav", c.owner, c.owner), 0);
    }
    OutputFile file(decideOutputTarget("kept.wav", "--wav", true), names_);
    writeAll(file, "new");
    file.finishWriting();
    file.prepareCommit();
    file.commit();
    file.settle();
    struct stat st {};
    ASSERT_EQ(::stat("kept.wav", &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
    if (root) {
      EXPECT_EQ(st.st_uid, c.owner) << std::oct << c.mode;
      EXPECT_EQ(st.st_gid, c.owner) << std::oct << c.mode;
    }
    EXPECT_EQ(slurp("kept.wav"), "new");
    // Needed for the next round: without root, a file left at 0444 could not be opened for writing
    // again.
    fs::remove("kept.wav");
  }
}

TEST_F(OutputFiles, LeftoversOfAKilledRunAreRecognisedAndCleared) {
  // What a killed run leaves: its hidden temporary files, marked as its own, which nobody
  // holds. A user's own file of a like name (`.w.wav-backup`) is never one.
  for (const char* name : {".w.wav.zkv-unfinished-abc123", ".w.wav.zkv-unfinished-Z9y8X7",
                           ".w.wav.zkv-unfinished-live01", ".w.wav.zkv-unfinished-toolong",
                           ".w.wav.zkv-unfinished-ab_123", ".x.wav.zkv-unfinished-abc123", "w.wav",
                           ".w.wav.zkv-unfinished-", ".w.wav-backup", ".w.wav-abc123"})
    std::ofstream(name) << "x";
  // A run still going holds its temporary file: left alone.
  const int live = ::open(".w.wav.zkv-unfinished-live01", O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_SH), 0);
  removeLeftoverTemporaries(decideOutputTarget("w.wav", "--wav", true));
  EXPECT_EQ(names(),
            (std::vector<std::string>{
                ".w.wav-abc123", ".w.wav-backup", ".w.wav.zkv-unfinished-",
                ".w.wav.zkv-unfinished-ab_123", ".w.wav.zkv-unfinished-live01",
                ".w.wav.zkv-unfinished-toolong", ".x.wav.zkv-unfinished-abc123", "w.wav"}));
  ::close(live);
  // A file of the run's own while it is open, named or not, is held too.
  for (const OutputFile::Temporary temporary :
       {OutputFile::Temporary::unnamed_where_possible, OutputFile::Temporary::named}) {
    OutputFile file(decideOutputTarget("w.wav", "--wav", true), names_, {temporary, nullptr});
    writeAll(file, "new");
    file.finishWriting();
    file.prepareCommit();
    const std::string temp = fs::path(file.temporaryPath()).filename();
    removeLeftoverTemporaries(decideOutputTarget("w.wav", "--wav", true));
    EXPECT_TRUE(fs::exists(temp)) << temp;
    file.commit();
    file.settle();
  }
  EXPECT_EQ(slurp("w.wav"), "new");
}

TEST_F(OutputFiles, AnotherRunsCleanUpSparesTheOldFileSwappedAside) {
  // Run A has swapped the old file aside and a later output fails; meanwhile run B, writing
  // beside it, clears leftovers. The old file must still be there for A to put back.
  for (const OutputFile::Temporary temporary :
       {OutputFile::Temporary::unnamed_where_possible, OutputFile::Temporary::named}) {
    std::ofstream("w.wav") << "old";
    {
      OutputFile file(decideOutputTarget("w.wav", "--wav", true), names_, {temporary, nullptr});
      writeAll(file, "new");
      file.finishWriting();
      file.prepareCommit();
      file.commit();
      removeLeftoverTemporaries(decideOutputTarget("w.wav", "--wav", true));
      file.withdraw();
    }
    EXPECT_EQ(slurp("w.wav"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"w.wav"});
  }
}

TEST(TemporaryNames, SixLettersOrDigitsFromOneSeedAndNoRepeats) {
  TemporaryNames names(7);
  TemporaryNames again(7);
  std::vector<std::string> drawn;
  for (int i = 0; i < 100000; ++i) {
    drawn.push_back(names.next());
    ASSERT_TRUE(isTemporarySuffix(drawn.back())) << drawn.back();
    ASSERT_EQ(again.next(), drawn.back()) << "one seed, one sequence";
  }
  // std::unique drops only neighbouring duplicates, so equal names have to be brought together
  // first.
  std::sort(drawn.begin(), drawn.end());
  // 62^6 names: even one clash in 100 000 draws is unlikely (under one in ten).
  const auto distinct = std::unique(drawn.begin(), drawn.end()) - drawn.begin();
  // One clash is tolerated, because the names are drawn at random and not checked against earlier
  // ones here.
  EXPECT_GE(distinct, 100000 - 1);
  EXPECT_FALSE(isTemporarySuffix("abc12"));
  // Six characters long, so it is the hyphen that rules it out; the line before fails on length
  // alone.
  EXPECT_FALSE(isTemporarySuffix("abc-12"));
}

}  // namespace
}  // namespace zkv
