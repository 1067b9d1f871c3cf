// SPDX-License-Identifier: GPL-2.0-or-later
// F12's screenshots: a PNG per press, never over a file that is already there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/capture/screenshot.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

bool isPng(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[8] = {};
  file.read(magic, sizeof magic);
  return std::string(magic + 1, 3) == "PNG";
}

TEST(Screenshot, EachPressGetsAFileOfItsOwn) {
  TempDir dir;
  Screen screen;
  screen.set(5, 5, 3);
  const std::string first = saveScreenshot(screen, 42, dir.path().string());
  const std::string second = saveScreenshot(screen, 42, dir.path().string());
  EXPECT_EQ(fs::path(first).filename(), "zuklombvrant-000042.png");
  EXPECT_EQ(fs::path(second).filename(), "zuklombvrant-000042-2.png");
  EXPECT_TRUE(isPng(first));
  EXPECT_TRUE(isPng(second));
  // A file already under the first free name is never replaced, and no temporary name stays.
  std::ofstream(dir.path() / "zuklombvrant-000043.png") << "mine";
  const std::string third = saveScreenshot(screen, 43, dir.path().string());
  EXPECT_EQ(fs::path(third).filename(), "zuklombvrant-000043-2.png");
  std::ifstream mine(dir.path() / "zuklombvrant-000043.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 4);
}

TEST(Screenshot, AFolderThatCannotBeWrittenIsOneLineOfError) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing";
  EXPECT_THROW(saveScreenshot(Screen{}, 1, missing.string()), std::runtime_error);
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace zkv
