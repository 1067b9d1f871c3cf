// SPDX-License-Identifier: GPL-2.0-or-later
// The frames folder, all or nothing: frames staged under their final names and landing in one
// step, a flush that fails failing the output, the folder given back as it was on a withdrawal,
// one run at a time, and a killed run's leftovers cleared by the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/files/frames_folder.h"
#include "host/run/output_plan.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

// Where the frames are staged: a new folder and an existing empty one are replaced by the
// staging folder beside them; a folder that cannot be replaced holds it inside.
struct Placement {
  const char* name;
  bool exists;
  bool inside;
};
const Placement placements[] = {
    {"a new folder", false, false},
    {"an empty folder", true, false},
    {"a folder staged inside", true, true},
};

// For the tests about anything but the flush: a syncfs waits for the whole disk.
int no_flush(int) {
  return 0;
}

class FramesFolders : public ::testing::Test {
 protected:
  fs::path out() const { return dir_ / "out"; }
  FramesTarget plan(const Placement& p) {
    if (p.exists) {
      fs::create_directories(out());
      fs::permissions(out(), fs::perms(0750));
    }
    Options options;
    options.headless = true;
    options.show.stop_cycle = 1193182;
    options.outputs.frames_dir = out().string();
    FramesTarget target = *planOutputs(options.outputs).frames;
    // A folder in a test's own folder is replaceable, unless a killed run staged inside it.
    const bool leftover_inside = p.exists && !names(out()).empty();
    EXPECT_EQ(target.staged_inside, leftover_inside);
    target.staged_inside = p.inside;
    return target;
  }
  std::vector<std::string> names(const fs::path& path) const { return testing::sortedNames(path); }
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
  }
  // The folder as it was before the run: gone if new, else empty with its permissions.
  void expectAsBefore(const Placement& p) {
    if (!p.exists) {
      EXPECT_TRUE(names(dir_).empty()) << names(dir_).front();
      return;
    }
    EXPECT_EQ(names(dir_), std::vector<std::string>{"out"});
    EXPECT_TRUE(names(out()).empty()) << names(out()).front();
    EXPECT_EQ(fs::status(out()).permissions(), fs::perms(0750));
  }
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

TEST_F(FramesFolders, FramesLandAllAtOnceWithNothingElseLeft) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    {
      FramesFolder folder(plan(p));
      folder.write(0, bytes("zero"));
      folder.write(1, bytes("one, first"));
      folder.write(1, bytes("one"));  // the player went back: the later picture stays
      folder.write(1234567, bytes("far"));
      folder.finishWriting();
      // Nothing under a final name until the commit.
      if (p.exists) {
        if (p.inside) {
          EXPECT_EQ(names(out()), std::vector<std::string>{stagingName("out")});
        } else {
          EXPECT_TRUE(names(out()).empty());
        }
      } else {
        EXPECT_EQ(names(dir_), std::vector<std::string>{stagingName("out")});
      }
      folder.prepareCommit();
      folder.commit();
    }
    EXPECT_EQ(names(dir_), std::vector<std::string>{"out"});
    EXPECT_EQ(names(out()), (std::vector<std::string>{"000000.png", "000001.png", "1234567.png"}));
    EXPECT_EQ(slurp(out() / "000000.png"), "zero");
    EXPECT_EQ(slurp(out() / "000001.png"), "one");
    if (p.exists) {
      EXPECT_EQ(fs::status(out()).permissions(), fs::perms(0750));
    }
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, AStagingFolderInsideThatWillNotGoIsSaid) {
  // Staged inside (a mount point): the frames move up, and an empty staging folder that cannot
  // be removed after them (a tmpfs mount refusing it) is said, not left in silence.
  const Placement& inside = placements[2];
  ASSERT_TRUE(inside.inside);
  std::string warning;
  {
    FramesFolder folder(plan(inside), FramesFolder::flushFileSystem, [](int, const char*) {
      errno = EBUSY;
      return -1;
    });
    folder.write(0, bytes("zero"));
    folder.finishWriting();
    folder.prepareCommit();
    folder.commit();
    warning = folder.settle();
  }
  EXPECT_NE(warning.find("empty staging folder '" + stagingName("out") +
                         "' in it could not be removed (Device or resource busy)"),
            std::string::npos)
      << warning;
  EXPECT_EQ(warning.find('\n'), std::string::npos);
  EXPECT_EQ(slurp(out() / "000000.png"), "zero");
  fs::remove_all(out());
}

TEST_F(FramesFolders, AFailedFlushIsAFailedOutputAndLeavesTheFolderAsItWas) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    {
      FramesFolder folder(plan(p), [](int) { return EIO; });
      folder.write(0, bytes("zero"));
      try {
        folder.finishWriting();
        ADD_FAILURE() << "the failed flush passed";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write '" + out().string() + "': Input/output error");
      }
    }
    expectAsBefore(p);
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, WithdrawnFramesLeaveTheFolderAsItWas) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    {
      FramesFolder folder(plan(p), no_flush);
      for (std::uint64_t k = 0; k < 1200; ++k) folder.write(k, bytes("frame"));
      folder.finishWriting();
      folder.prepareCommit();
      folder.commit();
      EXPECT_EQ(names(out()).size(), 1200u);
      folder.withdraw();  // a later output failed to land
    }
    expectAsBefore(p);
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, AnUnfinishedRunLeavesTheFolderAsItWas) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    {
      FramesFolder folder(plan(p));
      for (std::uint64_t k = 0; k < 700; ++k) folder.write(k, bytes("frame"));
    }
    expectAsBefore(p);
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, OneRunAtATime) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    const FramesTarget target = plan(p);
    {
      FramesFolder first(target);
      try {
        FramesFolder second(target);
        ADD_FAILURE() << "two runs claimed one folder";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--frames: another run is writing frames into '" + out().string() + "'");
      }
      first.write(3, bytes("first's"));
    }
    // Once the first run is gone, the folder is free again.
    FramesFolder third(target);
    third.write(0, bytes("third's"));
    third.finishWriting();
    third.prepareCommit();
    third.commit();
    EXPECT_EQ(names(out()), std::vector<std::string>{"000000.png"});
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, AKilledRunsStagingFolderIsClearedByTheNextRun) {
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    // What a run killed mid-write leaves: its staging folder, unlocked, with whole and partial
    // frames in it.
    const fs::path staging = (p.inside ? out() : dir_) / stagingName("out");
    if (p.inside) fs::create_directory(out());
    fs::create_directory(staging);
    std::ofstream(staging / "000000.png") << "killed run's";
    std::ofstream(staging / "000001.png") << "half";
    {
      FramesFolder folder(plan(p));
      folder.write(5, bytes("this run's"));
      folder.finishWriting();
      folder.prepareCommit();
      folder.commit();
    }
    EXPECT_EQ(names(dir_), std::vector<std::string>{"out"});
    EXPECT_EQ(names(out()), std::vector<std::string>{"000005.png"});
    fs::remove_all(out());
  }
}

TEST_F(FramesFolders, AFolderRemovedDuringTheRunFailsItsNextFrame) {
  for (const Placement& p : placements) {
    if (!p.exists) continue;
    SCOPED_TRACE(p.name);
    {
      FramesFolder folder(plan(p));
      folder.write(0, bytes("zero"));
      fs::remove_all(out());
      try {
        folder.write(1, bytes("one"));
        ADD_FAILURE() << "a frame was written for a folder that is gone";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
      }
    }
    EXPECT_TRUE(names(dir_).empty()) << names(dir_).front();
  }
}

TEST_F(FramesFolders, AStagingFolderWithOtherFilesIsNotTouched) {
  // Names this program never gives a frame, beside one it does.
  for (const char* other : {"notes.txt", "0000001.png", "12345.png", "000001.png.part"}) {
    SCOPED_TRACE(other);
    const fs::path staging = dir_ / stagingName("out");
    fs::create_directory(staging);
    std::ofstream(staging / other) << "mine";
    std::ofstream(staging / "000000.png") << "mine too";
    try {
      FramesFolder folder(plan(placements[0]));
      ADD_FAILURE() << "claimed a folder holding other files";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("holds files this program did not write"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(slurp(staging / other), "mine");
    EXPECT_EQ(slurp(staging / "000000.png"), "mine too");
    fs::remove_all(staging);
  }
}

TEST(FramesStaging, TheNameIsTheFolderNameCutShortAndADigestOfIt) {
  EXPECT_EQ(stagingName("out"), stagingName("out"));
  EXPECT_NE(stagingName("out"), stagingName("out2"));
  // Marked as this program's, so that no folder of the user's is taken for a leftover.
  EXPECT_EQ(stagingName("out").rfind(".out.zkv-unfinished-", 0), 0u);
  EXPECT_EQ(stagingName("out").size(), 26u);
  // Never longer than a short name, never cut inside a UTF-8 character.
  const std::string long_name = std::string(15, 'a') + "\xc3\xa9" + std::string(200, 'b');
  const std::string staged = stagingName(long_name);
  EXPECT_EQ(staged, "." + std::string(15, 'a') + ".zkv-unfinished-" + staged.substr(32));
  EXPECT_LE(staged.size(), 40u);
  EXPECT_NE(stagingName(long_name), stagingName(long_name + "c"));
}

}  // namespace
}  // namespace zkv
