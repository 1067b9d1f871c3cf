// SPDX-License-Identifier: GPL-2.0-or-later
// FFmpeg only when recording: the program maps no FFmpeg library unless --record asks for the
// video module, and without the module --record is refused before the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the process catches SIGTERM yet (its handler is installed once the command line is read).
bool catchesSigterm(pid_t pid) {
  const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long caught = std::stoull(status.substr(at + 7), nullptr, 16);
  return (caught >> (SIGTERM - 1) & 1) != 0;
}

// Starts the program with args, waits until its memory map holds every one of `markers` (so it
// has got as far as that) and it catches SIGTERM, returns the map, and stops the program with
// SIGTERM. Past a minute it gives up and returns the map as it stood.
std::string mapsOnceHolding(const std::vector<std::string>& args,
                            const std::vector<std::string>& markers, const fs::path& stderr_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(stderr_path.c_str(), "w", stderr) == nullptr) _exit(126);
    std::vector<char*> argv{const_cast<char*>(ZKV_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZKV_BINARY, argv.data());
    _exit(127);
  }
  const fs::path maps_path = "/proc/" + std::to_string(pid) + "/maps";
  std::string maps;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto holdsAll = [&] {
    for (const std::string& marker : markers) {
      if (maps.find(marker) == std::string::npos) return false;
    }
    return true;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    maps = slurp(maps_path);
    if (holdsAll() && catchesSigterm(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << ", stderr: " << slurp(stderr_path);
  return maps;
}

bool mapsFfmpeg(const std::string& maps) {
  return maps.find("libavcodec") != std::string::npos ||
         maps.find("libavformat") != std::string::npos ||
         maps.find("libavutil") != std::string::npos ||
         maps.find("libswscale") != std::string::npos;
}

class VideoModule : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

TEST_F(VideoModule, NoFfmpegIsMappedWithoutRecord) {
  // The program's own text is mapped once exec has happened; by then every linked library is.
  const std::string program = fs::canonical(ZKV_BINARY).string();
  const std::string maps =
      mapsOnceHolding({"--headless", "--seconds", "100000", "--trace", (dir_ / "t.jsonl").string()},
                      {program}, dir_ / "stderr.txt");
  ASSERT_NE(maps.find(program), std::string::npos);
  EXPECT_FALSE(mapsFfmpeg(maps)) << maps;
}

TEST_F(VideoModule, RecordLoadsTheModuleAndFfmpegWithIt) {
  // The loader maps the module first and its libraries after it: the wait is for both.
  const std::string maps =
      mapsOnceHolding({"--headless", "--seconds", "100000", "--record", (dir_ / "v.mkv").string()},
                      {"zkv-video", "libavcodec"}, dir_ / "stderr.txt");
  EXPECT_NE(maps.find("zkv-video.so"), std::string::npos);
  EXPECT_TRUE(mapsFfmpeg(maps));
}

TEST_F(VideoModule, WithoutTheModuleRecordIsRefusedBeforeTheRun) {
  // A copy of the program with nothing beside it.
  const fs::path alone = dir_ / "zuklombvrant";
  fs::copy_file(ZKV_BINARY, alone);
  const std::string command = "cd '" + dir_.string() + "' && '" + alone.string() +
                              "' --headless --seconds 1 --record v.mp4 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string err = slurp(dir_ / "err.txt");
  EXPECT_NE(err.find("cannot load the video module"), std::string::npos) << err;
  EXPECT_NE(err.find("install the zuklombvrant-video package"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_FALSE(fs::exists(dir_ / "v.mp4"));
}

}  // namespace
}  // namespace zkv
