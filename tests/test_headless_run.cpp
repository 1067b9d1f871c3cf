// SPDX-License-Identifier: GPL-2.0-or-later
// The program as a user runs it headless: its files, its determinism and its errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/png_writer.h"
#include "machine/palette.h"
#include "show_fixture.h"
#include "temp_dir.h"

namespace zkv {
namespace {

namespace fs = std::filesystem;

class HeadlessRun : public ::testing::Test {
 protected:
  // Runs the program with arguments (paths relative to the test's folder), or with "& COMMAND"
  // a shell command of the test's own; returns the exit code.
  int run(const std::string& args, std::string* err = nullptr) {
    const std::string err_path = (dir_ / "stderr.txt").string();
    const std::string invocation =
        args.rfind("& ", 0) == 0 ? "(" + args.substr(2) + ")" : "'" ZKV_BINARY "' " + args;
    const std::string command =
        "cd '" + dir_.string() + "' && " + invocation + " 2>'" + err_path + "'";
    const int status = std::system(command.c_str());
    if (err) *err = slurp(err_path);
    fs::remove(err_path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> names(const fs::path& path) { return testing::sortedNames(path); }
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

// A shell condition: the program `pid` has a temporary file in the test's folder open (unnamed,
// "#INODE (deleted)", or under a hidden name), so its outputs are open and its run has begun.
std::string outputsOpen(const std::string& pid) {
  return "ls -l /proc/" + pid + "/fd 2>/dev/null | grep -q \" -> $PWD/[#.]\"";
}

// Reads one of the program's frames back into a screen of colour numbers.
Screen readFrame(const fs::path& path, png_uint_32* ppu_x = nullptr, png_uint_32* ppu_y = nullptr) {
  Screen screen;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  for (int i = 0; i < 320 * 200; ++i) {
    int colour = -1;
    for (int c = 0; c < 4; ++c) {
      if (rgb[3 * i] == cga_palette[c].r && rgb[3 * i + 1] == cga_palette[c].g &&
          rgb[3 * i + 2] == cga_palette[c].b)
        colour = c;
    }
    EXPECT_GE(colour, 0) << "pixel " << i << " is not a palette colour";
    screen.pixels()[i] = static_cast<std::uint8_t>(colour);
  }
  if (ppu_x && ppu_y) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    int unit = 0;
    png_get_pHYs(png, info, ppu_x, ppu_y, &unit);
    EXPECT_EQ(png_get_bit_depth(png, info), 2);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
  return screen;
}

TEST_F(HeadlessRun, FramesAndTraceAreExactAndTheSameEveryTime) {
  // One PNG worker per core for the first run, a single one for the second: the same bytes.
  ASSERT_EQ(run("--headless --seconds 12 --frames a --trace a.jsonl"), 0);
  ASSERT_EQ(run("& ZKV_FRAME_THREADS=1 '" ZKV_BINARY "' --headless --seconds 12 --frames b --trace "
                "b.jsonl"),
            0);
  EXPECT_EQ(slurp(dir_ / "a.jsonl"), slurp(dir_ / "b.jsonl"));
  const auto frames = names(dir_ / "a");
  ASSERT_EQ(frames, names(dir_ / "b"));
  // Frames 0 to 718 start before 12 s (frame 719 starts at 14,316,728 < 14,318,184).
  ASSERT_EQ(frames.size(), 720u);
  EXPECT_EQ(frames.front(), "000000.png");
  for (const auto& name : frames)
    ASSERT_EQ(slurp(dir_ / "a" / name), slurp(dir_ / "b" / name)) << name;

  // Each frame equals the screen of the same show run in this process at that frame's start.
  Machine machine;
  Show show(machine);
  testing::Recorder recorder;
  std::vector<Screen> expected;
  recorder.on_frame = [&](std::uint64_t, Cycle, const Screen& s) { expected.push_back(s); };
  machine.setObserver(&recorder);
  testing::runShowUntil(machine, show, cycleAtSeconds(12));
  ASSERT_EQ(expected.size(), frames.size());
  png_uint_32 ppu_x = 0, ppu_y = 0;
  EXPECT_EQ(readFrame(dir_ / "a" / frames[0], &ppu_x, &ppu_y), expected[0]);
  EXPECT_EQ(ppu_x, 6u) << "pixels 5 wide by 6 tall";
  EXPECT_EQ(ppu_y, 5u);
  for (std::size_t k = 0; k < frames.size(); k += 7) {
    const Screen got = readFrame(dir_ / "a" / frames[k]);
    ASSERT_EQ(got, expected[k]) << frames[k] << "\n" << testing::screenDifference(got, expected[k]);
  }
  // The first figure appears alone, standing on (221, 120).
  std::size_t k = 0;
  while (testing::setPixels(expected[k], 3).empty()) ++k;
  EXPECT_EQ(expected[k].at(221, 100), 3);
  EXPECT_EQ(expected[k].at(216, 120), 3);
  EXPECT_EQ(expected[k].at(226, 120), 3);
}

TEST_F(HeadlessRun, CtrlCEndsTheRunAtTheNextKeyboardPoll) {
  ASSERT_EQ(run("--headless --keys 2.5:ctrl+c --trace t.jsonl"), 0);
  const std::string trace = slurp(dir_ / "t.jsonl");
  const auto key = trace.find("{\"event\":\"key\"");
  ASSERT_NE(key, std::string::npos);
  EXPECT_NE(trace.find("\"key\":\"ctrl+c\",\"arrived\":2982955}", key), std::string::npos);
  const auto exit = trace.rfind("{\"event\":\"exit\"");
  ASSERT_NE(exit, std::string::npos);
  EXPECT_GT(exit, key);
  EXPECT_EQ(trace.size(), trace.find('\n', exit) + 1) << "the exit is the last event";
}

TEST_F(HeadlessRun, TheTuneFlowsWithoutGapsAndStaysBelowFullScale) {
  // A whole pass, with the small-speaker filter on.
  ASSERT_EQ(run("--headless --seconds 110 --wav tune.wav --trace t.jsonl"), 0);
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir_ / "tune.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<short> samples(static_cast<std::size_t>(info.frames));
  sf_read_short(wav, samples.data(), info.frames);
  sf_close(wav);
  // The sound runs to the exit and on until the small speaker has settled, and ends in silence.
  const double exit_samples = 110.0 * 48000;
  EXPECT_GE(samples.size(), exit_samples);
  EXPECT_LE(samples.size(), exit_samples + 0.1 * 48000);
  for (std::size_t k = samples.size() - 48; k < samples.size(); ++k) EXPECT_EQ(samples[k], 0);
  int peak = 0;
  for (short s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 0.95 * 32767);
  EXPECT_GT(peak, 0.4 * 32767);

  // Every entry starts where the one before it ended; after start-up the player never idles.
  std::ifstream trace(dir_ / "t.jsonl");
  std::string line;
  long long next_start = -1;
  int entries = 0;
  while (std::getline(trace, line)) {
    EXPECT_EQ(line.find("\"idle\""), std::string::npos) << line;
    if (line.find("\"entry\"") == std::string::npos) continue;
    const long long cycle = std::stoll(line.substr(line.find("\"cycle\":") + 8));
    const long long ticks = std::stoll(line.substr(line.find("\"ticks\":") + 8));
    if (next_start >= 0) {
      EXPECT_EQ(cycle, next_start) << line;
    }
    next_start = cycle + ticks * 2048;
    ++entries;
  }
  EXPECT_GT(entries, 300);
}

TEST_F(HeadlessRun, RefusesBadCommandLinesAndOutputsBeforeRunning) {
  fs::create_directory(dir_ / "full");
  std::ofstream(dir_ / "full" / "000000.png") << "old";
  fs::create_directory(dir_ / "empty");
  struct Case {
    const char* args;
    const char* says;
  };
  for (const Case& c :
       {Case{"--nonsense", "unknown option"}, Case{"--headless", "needs --seconds"},
        Case{"--headless --seconds 1 --frames full --wav w.wav", "not empty"},
        Case{"--headless --seconds 1 --frames missing/sub", "cannot create"},
        Case{"--headless --seconds 1 --wav missing/w.wav --trace t.jsonl", "missing/w.wav"},
        Case{"--headless --seconds 1 --trace missing/t.jsonl", "missing/t.jsonl"},
        Case{"--headless --seconds 1 --record v.avi", ".mp4, .mkv, .webp, .apng, .png or .gif"}}) {
    std::string err;
    EXPECT_EQ(run(c.args, &err), 2) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": one line";
  }
  // Nothing was left behind, and the old frame is untouched.
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"empty", "full"}));
  EXPECT_EQ(slurp(dir_ / "full" / "000000.png"), "old");
  EXPECT_EQ(run("--headless --seconds 0.1 --frames empty --frame-step 2"), 0);
  EXPECT_EQ(names(dir_ / "empty"),
            (std::vector<std::string>{"000000.png", "000002.png", "000004.png"}));
}

TEST_F(HeadlessRun, AFullDiskEndsTheRunWithOneLineAndNothingLeftBehind) {
  // A file size limit stands in for a full disk: writes beyond it fail (the signal that would
  // kill the process is ignored, as a full disk sends none).
  struct Case {
    const char* output;
    const char* file;
  };
  for (const Case& c : {Case{"--wav tune.wav", "tune.wav"}, Case{"--trace t.jsonl", "t.jsonl"},
                        Case{"--record show.mkv", "show.mkv"}}) {
    std::string err;
    const std::string args = std::string("--headless --seconds 20 ") + c.output;
    EXPECT_EQ(run("& trap '' XFSZ; ulimit -f 16; exec '" ZKV_BINARY "' " + args, &err), 1)
        << c.output;
    EXPECT_NE(err.find(c.file), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(names(dir_).empty()) << c.output << ": " << names(dir_).front();
  }
}

TEST_F(HeadlessRun, AnUnwritablePlaceIsRefusedBeforeTheRun) {
  for (const char* output : {"--wav /proc/zkv/tune.wav", "--trace /proc/zkv/t.jsonl",
                             "--frames /proc/zkv", "--record /proc/zkv/show.mp4"}) {
    std::string err;
    EXPECT_EQ(run(std::string("--headless --seconds 1 ") + output, &err), 2) << output;
    EXPECT_NE(err.find("/proc/zkv"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(HeadlessRun, ARecordingShowsProgressOnlyOnATerminal) {
  std::string err;
  ASSERT_EQ(run("--headless --seconds 3 --record plain.mp4", &err), 0);
  EXPECT_EQ(err, "") << "nothing when stderr is not a terminal";
  // script(1) gives the program a terminal; what it shows lands in progress.txt. Some build
  // chroots have no pseudo-terminals at all.
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty < 0) GTEST_SKIP() << "no pseudo-terminal here";
  close(pty);
  ASSERT_EQ(run("& script -qec \"'" ZKV_BINARY
                "' --headless --seconds 8 --record tty.mp4\" /dev/null > progress.txt",
                &err),
            0)
      << err;
  const std::string shown = slurp(dir_ / "progress.txt");
  EXPECT_NE(shown.find("recording:"), std::string::npos) << err;
  EXPECT_NE(shown.find("% "), std::string::npos) << shown;
  EXPECT_NE(shown.find("x real time"), std::string::npos) << shown;
}

TEST_F(HeadlessRun, HelpAndVersion) {
  std::string err;
  EXPECT_EQ(run("--help > help.txt", &err), 0);
  EXPECT_NE(slurp(dir_ / "help.txt").find("--frames DIR"), std::string::npos);
  EXPECT_EQ(run("--version > version.txt"), 0);
  EXPECT_EQ(slurp(dir_ / "version.txt").rfind("zuklombvrant ", 0), 0u);
}

TEST_F(HeadlessRun, HelpAndVersionReportAFailedWrite) {
  for (const char* option : {"--help", "--version"}) {
    std::string err;
    EXPECT_EQ(run(std::string(option) + " > /dev/full", &err), 1) << option;
    EXPECT_NE(err.find("standard output"), std::string::npos) << err;
  }
}

TEST_F(HeadlessRun, AllOrNothingWhenTheLastOutputToFinishFails) {
  // The .mp4 grows at its finish, when its index goes to the front: a size limit between the
  // file before and after that fails the run after the trace and the frames have finished.
  const std::string args =
      "--headless --seconds 3 --trace t.jsonl --frames f --record-size 320x240 --record v.mp4";
  ASSERT_EQ(run("& ZKV_VIDEO_THREADS=1 '" ZKV_BINARY "' " + args), 0);
  const auto full_size = fs::file_size(dir_ / "v.mp4");
  ASSERT_LT(fs::file_size(dir_ / "t.jsonl"), full_size);
  fs::remove_all(dir_ / "f");
  fs::remove(dir_ / "t.jsonl");
  fs::remove(dir_ / "v.mp4");
  // SIGXFSZ at its default disposition here: the program ignores it itself.
  std::string err;
  const std::string limit_kib = std::to_string((full_size - 1) / 1024);
  EXPECT_EQ(run("& trap - XFSZ; ulimit -f " + limit_kib +
                    "; ZKV_VIDEO_THREADS=1 exec '" ZKV_BINARY "' " + args,
                &err),
            1);
  EXPECT_NE(err.find("v.mp4"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(names(dir_).empty()) << names(dir_).front();
}

TEST_F(HeadlessRun, SignalsEndTheRunOrAbandonIt) {
  // SIGHUP (like SIGTERM and SIGQUIT) mid-run: the outputs complete and readable, exit 0.
  for (const char* signal : {"HUP", "QUIT", "TERM"}) {
    std::string err;
    EXPECT_EQ(run(std::string("& '" ZKV_BINARY "' --headless --seconds 100000 --wav w.wav "
                              "--trace t.jsonl & pid=$!; "
                              "until " +
                              outputsOpen("$pid") +
                              "; do sleep 0.05; done; "
                              "sleep 0.2; kill -") +
                      signal + " $pid; wait $pid",
                  &err),
              0)
        << signal << ": " << err;
    const std::string trace = slurp(dir_ / "t.jsonl");
    EXPECT_NE(trace.rfind("{\"event\":\"exit\""), std::string::npos) << signal;
    SF_INFO info{};
    SNDFILE* wav = sf_open((dir_ / "w.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << signal;
    EXPECT_GT(info.frames, 0);
    sf_close(wav);
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"t.jsonl", "w.wav"})) << signal;
    fs::remove(dir_ / "t.jsonl");
    fs::remove(dir_ / "w.wav");
  }
  // A second SIGINT abandons at once, even with the run stuck writing to a FIFO nobody reads:
  // the temporary files go, exit 1.
  ASSERT_EQ(::mkfifo((dir_ / "q").c_str(), 0644), 0);
  std::string err;
  EXPECT_EQ(
      run("& exec 7<>q; '" ZKV_BINARY "' --headless --seconds 100000 --trace q --wav w.wav "
          "& pid=$!; until " +
              outputsOpen("$pid") +
              "; do sleep 0.05; done; "
              // Stuck for sure: the FIFO holds nearly all it can (a loaded machine takes
              // long to fill it), and one of the run's threads sleeps writing to it, since a
              // run with room left for the rest of its trace would finish before the second
              // stop.
              "until [ \"$(python3 -c 'import fcntl, os, struct, termios; "
              "fd = os.open(\"q\", os.O_RDONLY | os.O_NONBLOCK); "
              "print(struct.unpack(\"i\", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])')\" "
              "-ge 60000 ]; do sleep 0.05; done; "
              "until grep -qs pipe_write /proc/$pid/task/*/wchan; do sleep 0.05; done; "
              "kill -INT $pid; sleep 0.3; kill -INT $pid; wait $pid",
          &err),
      1);
  EXPECT_NE(err.find("stopped a second time"), std::string::npos) << err;
  EXPECT_EQ(names(dir_), std::vector<std::string>{"q"});
}

TEST_F(HeadlessRun, OneStopToldTwiceIsStillOneStop) {
  // The system repeats a stop: GNU timeout signals the program and then its process group, the
  // shell and the kernel both hang up a closed terminal's jobs. The outputs complete, exit 0.
  struct Case {
    const char* name;
    const char* signals;
  };
  for (const Case& c : {
           Case{"timeout's SIGTERM to the program and its group",
                "kill -TERM $pid; kill -TERM $pid"},
           Case{"the same SIGINT twice at once", "kill -INT $pid; kill -INT $pid"},
           Case{"the shell's and the kernel's hang-up",
                "kill -HUP $pid; sleep 0.5; kill -HUP $pid"},
       }) {
    std::string err;
    EXPECT_EQ(run(std::string("& '" ZKV_BINARY "' --headless --seconds 100000 --wav w.wav "
                              "--frames f --frame-step 600 & pid=$!; until ") +
                      outputsOpen("$pid") + "; do sleep 0.05; done; sleep 0.2; " + c.signals +
                      "; wait $pid",
                  &err),
              0)
        << c.name << ": " << err;
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"f", "w.wav"})) << c.name;
    SF_INFO info{};
    SNDFILE* wav = sf_open((dir_ / "w.wav").c_str(), SFM_READ, &info);
    EXPECT_NE(wav, nullptr) << c.name;
    if (wav) sf_close(wav);
    fs::remove_all(dir_ / "f");
    fs::remove(dir_ / "w.wav");
  }
}

TEST_F(HeadlessRun, AReplacedFileOrFramesFolderKeepsItsAclsAttributesAndMode) {
  // As `cp -a` would: the ACLs (a folder's default one too, which the new frames then take),
  // user attributes and the group's bits come back as they were.
  if (run("& touch probe && setfacl -m u:nobody:rw probe && setfattr -n user.x -v 1 probe") != 0)
    GTEST_SKIP() << "no ACLs or user attributes here (setfacl, setfattr, a filesystem with both)";
  fs::remove(dir_ / "probe");
  struct Case {
    const char* name;
    const char* make;     // the old output, as the user left it
    const char* options;  // the run that replaces it
    const char* look;     // what is looked at afterwards
  };
  for (const Case& c : {
           Case{"a WAV", "touch a.wav && chmod 640 a.wav && setfacl -m u:nobody:rw a.wav",
                "--wav a.wav", "a.wav"},
           Case{"a frames folder",
                "mkdir out && chmod 2770 out && setfacl -m u:nobody:rwx out && "
                "setfacl -d -m u:nobody:rwx out",
                "--frames out --frame-step 600", "out"},
       }) {
    ASSERT_EQ(run(std::string("& ") + c.make + " && setfattr -n user.origin -v mic " + c.look), 0)
        << c.name;
    const std::string show = std::string("& { stat -c %A ") + c.look + "; getfacl -cp " + c.look +
                             "; getfattr -d " + c.look + "; } > " + c.look + ".txt";
    ASSERT_EQ(run(show), 0);
    const fs::path seen = dir_ / (std::string(c.look) + ".txt");
    const std::string before = slurp(seen);
    std::string err;
    ASSERT_EQ(run(std::string("--headless --seconds 11 ") + c.options, &err), 0) << err;
    ASSERT_EQ(run(show), 0);
    EXPECT_EQ(slurp(seen), before) << c.name;
    if (std::string(c.look) == "out") {
      // A frame written into it carries the folder's default ACL.
      ASSERT_EQ(run("& getfacl -cp out/000000.png > frame.txt"), 0);
      EXPECT_NE(slurp(dir_ / "frame.txt").find("user:nobody:rwx"), std::string::npos)
          << slurp(dir_ / "frame.txt");
    }
  }
}

TEST_F(HeadlessRun, FramesOutOfDescriptorsSayWhyAndLeaveNothing) {
  // A few descriptors only: the run cannot start, or fails as it writes; either way one line
  // that names the real cause, and no staging folder left behind.
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own runtime needs descriptors of its own (its type checks report false
  // alarms without them), so a sanitized program cannot be starved to five.
  GTEST_SKIP() << "a sanitized build needs more descriptors than this test leaves it";
#endif
  for (const bool existing : {false, true}) {
    for (const int descriptors : {5, 6, 7}) {
      const std::string what = std::string(existing ? "an empty folder" : "a new folder") +
                               " at ulimit -n " + std::to_string(descriptors);
      if (existing) fs::create_directory(dir_ / "out");
      std::string err;
      const int code = run("& ulimit -n " + std::to_string(descriptors) +
                               "; exec '" ZKV_BINARY "' --headless --seconds 1 --frames out",
                           &err);
      if (code == 0) {
        // The frame writers held few files open at once this time: the run fitted and is
        // complete, which is as good an end.
        EXPECT_EQ(err, "") << what;
        EXPECT_EQ(names(dir_ / "out").size(), 60u) << what << ": every frame of the second";
        fs::remove_all(dir_ / "out");
        continue;
      }
      EXPECT_TRUE(code == 1 || code == 2) << what << ": " << code;
      EXPECT_NE(err.find("Too many open files"), std::string::npos) << what << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
      EXPECT_EQ(names(dir_),
                existing ? std::vector<std::string>{"out"} : std::vector<std::string>{})
          << what;
      if (existing) {
        EXPECT_TRUE(names(dir_ / "out").empty()) << what;
      }
      fs::remove_all(dir_ / "out");
    }
  }
}

TEST_F(HeadlessRun, AFramesLinkToAMissingFolderIsFollowed) {
  // As a file's link is: the folder is made where the link points, and the link leads to it.
  fs::create_directory(dir_ / "there");
  fs::create_directory_symlink("there/frames", dir_ / "out");
  std::string err;
  ASSERT_EQ(run("--headless --seconds 1 --frames out", &err), 0) << err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "out"));
  EXPECT_EQ(names(dir_ / "there"), std::vector<std::string>{"frames"});
  EXPECT_TRUE(fs::exists(dir_ / "out" / "000000.png"));
}

TEST_F(HeadlessRun, AFramesFolderThatIsABindMountIsFilledInPlace) {
  // A bind mount on the same filesystem cannot be renamed over: the frames are staged inside
  // it and moved up, and the WAV of the same run is kept.
  fs::create_directory(dir_ / "source");
  fs::create_directory(dir_ / "out");
  if (run("& mount --bind source out 2>/dev/null") != 0) GTEST_SKIP() << "a bind mount needs root";
  std::string err;
  const int code = run("--headless --seconds 1 --frames out --wav a.wav", &err);
  const auto frames = names(dir_ / "source");
  EXPECT_EQ(run("& umount out"), 0);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(frames.size(), 60u);
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"a.wav", "out", "source"}));
}

TEST_F(HeadlessRun, FramesBeneathAWorkingFolderLongerThanPathMax) {
  // No absolute path can be made there, but the folder can be written as named.
  const std::string deep =
      "d=$(printf 'd%.0s' $(seq 200)); for i in $(seq 25); do mkdir -p $d && cd $d; done; ";
  std::string err;
  EXPECT_EQ(run("& " + deep + "exec '" ZKV_BINARY "' --headless --seconds 1 --frames out", &err), 0)
      << err;
  EXPECT_EQ(run("& " + deep + "test $(ls out | wc -l) = 60"), 0) << "60 frames in out";
  EXPECT_EQ(run("& rm -rf d*"), 0);
}

TEST_F(HeadlessRun, AnOpenEndedRunsWavIsAPlainWav) {
  // No --seconds: the file is made with room for RF64's sizes, and ends as a plain PCM WAV
  // that Python's wave module (which takes format tag 1 only) reads.
  ASSERT_EQ(run("--headless --keys 2:ctrl+c --wav w.wav"), 0);
  std::string err;
  EXPECT_EQ(run("& python3 -c \"import wave; w = wave.open('w.wav'); "
                "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 48000); "
                "assert w.getnframes() > 96000, w.getnframes()\"",
                &err),
            0)
      << err;
}

// Waits (up to a minute) in the test's shell for a frame in the staging folder beside `out`,
// or ends the first run ($pid) and fails the shell command saying so.
const char* const wait_for_staged_frame =
    "for i in $(seq 1200); do ls .out.zkv-unfinished-*/ 2>/dev/null | grep -q png && break; sleep "
    "0.05; done; "
    "ls .out.zkv-unfinished-*/ 2>/dev/null | grep -q png || { echo 'no frame was staged in a "
    "minute' >&2; "
    "kill -KILL $pid; exit 99; }; ";

TEST_F(HeadlessRun, OneRunAtATimeIntoAFramesFolderAndAKilledRunsLeftoversAreCleared) {
  fs::create_directory(dir_ / "out");
  // A second run into the folder while the first writes: refused, one line.
  std::string err;
  EXPECT_EQ(
      run(std::string("& '" ZKV_BINARY "' --headless --seconds 100000 --frames out & pid=$!; ") +
              wait_for_staged_frame +
              "'" ZKV_BINARY
              "' --headless --seconds 1 --frames out; rc=$?; kill -KILL $pid; wait $pid; "
              "exit $rc",
          &err),
      2)
      << err;
  EXPECT_NE(err.find("another run is writing frames into 'out'"), std::string::npos) << err;
  // The killed run's staging folder is left beside the folder; the next run clears it.
  ASSERT_EQ(names(dir_).size(), 2u);
  EXPECT_TRUE(names(dir_ / "out").empty());
  ASSERT_EQ(run("--headless --seconds 1 --frames out", &err), 0) << err;
  EXPECT_EQ(names(dir_), std::vector<std::string>{"out"});
  EXPECT_EQ(names(dir_ / "out").size(), 60u);
}

TEST_F(HeadlessRun, FramesIntoTheCurrentFolderThroughALinkOrANewFolder) {
  fs::create_directory(dir_ / "here");
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink("real", dir_ / "link");
  struct Case {
    const char* args;
    const char* folder;
  };
  for (const Case& c :
       {Case{"& cd here && '" ZKV_BINARY "' --headless --seconds 1 --frames .", "here"},
        Case{"--headless --seconds 1 --frames link/", "real"},
        Case{"--headless --seconds 1 --frames new/", "new"}}) {
    std::string err;
    ASSERT_EQ(run(c.args, &err), 0) << c.args << ": " << err;
    const auto frames = names(dir_ / c.folder);
    EXPECT_EQ(frames.size(), 60u) << c.args;
    EXPECT_EQ(frames.front(), "000000.png") << c.args;
    // No staging folder left beside or inside.
    for (const auto& name : names(dir_)) EXPECT_NE(name[0], '.') << c.args << ": " << name;
    for (const auto& name : frames) EXPECT_NE(name[0], '.') << c.args << ": " << name;
  }
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"here", "link", "new", "real"}));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
}

TEST_F(HeadlessRun, AnAppendOnlyOrImmutableFramesFolderIsRefusedBeforeTheRun) {
  fs::create_directory(dir_ / "marked");
  struct Case {
    const char* mark;
    const char* args;
    const char* says;
  };
  for (const Case& c : {Case{"+a", "--frames marked", "marked append-only"},
                        Case{"+a", "--frames marked/new", "its folder is marked append-only"},
                        Case{"+i", "--frames marked", "marked immutable"}}) {
    // Marks need root and a filesystem that keeps them.
    if (std::system(
            ("chattr " + std::string(c.mark) + " '" + (dir_ / "marked").string() + "' 2>/dev/null")
                .c_str()) != 0)
      GTEST_SKIP() << "chattr " << c.mark << " is not possible here";
    std::string err;
    EXPECT_EQ(run(std::string("--headless --seconds 1 ") + c.args, &err), 2) << c.args;
    EXPECT_EQ(std::system(("chattr -a -i '" + (dir_ / "marked").string() + "'").c_str()), 0)
        << "the mark stays on " << (dir_ / "marked");
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(names(dir_), std::vector<std::string>{"marked"}) << c.args;
    EXPECT_TRUE(names(dir_ / "marked").empty()) << c.args;
  }
}

TEST_F(HeadlessRun, ThreadsOrMemoryThatRunOutEndTheRunWithNothingLeft) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  // Under a small address-space limit the workers' stacks cannot all be had, and then the
  // frames' memory runs out: a clean exit 1 with one line, never an abort, nothing left.
  std::string err;
  const int code = run("& ulimit -v 150000; ZKV_FRAME_THREADS=64 exec '" ZKV_BINARY
                       "' --headless --seconds 2 --frames out",
                       &err);
  if (code == 0) {
    EXPECT_EQ(names(dir_ / "out").size(), 120u) << "the limit left enough for the run";
    return;
  }
  EXPECT_EQ(code, 1) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("out of memory"), std::string::npos) << err;
  EXPECT_TRUE(names(dir_).empty()) << names(dir_).front();
}

TEST_F(HeadlessRun, NamesOfStandardStreamsAndDescriptorsWriteIntoWhatTheShellOpened) {
  // `>> app.log` keeps what the log held: the trace goes on at its end, as with `--trace -`.
  for (const char* redirected :
       {"--trace /dev/stdout >> app.log", "--trace - >> app.log", "--trace /dev/stderr 2>> app.log",
        "--trace /dev/fd/3 3>> app.log", "--trace /proc/self/fd/1 >> app.log",
        "--trace /dev/stdout > app.log"}) {
    const bool appends = std::string(redirected).find(">>") != std::string::npos;
    std::ofstream(dir_ / "app.log") << "IMPORTANT\n";
    std::string err;
    EXPECT_EQ(run(std::string("& '" ZKV_BINARY "' --headless --seconds 0.2 ") + redirected, &err),
              0)
        << redirected << ": " << err;
    const std::string log = slurp(dir_ / "app.log");
    EXPECT_EQ(log.rfind(appends ? "IMPORTANT\n{\"event\":" : "{\"event\":", 0), 0u)
        << redirected << ": " << log.substr(0, 80);
    EXPECT_NE(log.find("{\"event\":\"exit\""), std::string::npos) << redirected;
    EXPECT_EQ(names(dir_), std::vector<std::string>{"app.log"}) << redirected;
  }
  // A WAV writes its sizes over its start, which a file opened for append never lets it do.
  for (const char* redirected : {"--wav - >> out.wav", "--wav /dev/stdout >> out.wav"}) {
    std::ofstream(dir_ / "out.wav") << "OLD";
    std::string err;
    EXPECT_EQ(run(std::string("--headless --seconds 0.2 ") + redirected, &err), 2) << redirected;
    EXPECT_NE(err.find("cannot be appended to"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(dir_ / "out.wav"), "OLD") << redirected;
  }
}

TEST_F(HeadlessRun, ATargetThatBecomesAFolderMidRunLeavesEveryOldFileAsItWas) {
  // The trace's name taken by a folder while the run goes: the run fails at its end, and the
  // WAV, which could land, does not replace the old one.
  std::ofstream(dir_ / "w.wav") << "OLD";
  std::string err;
  EXPECT_EQ(run("& '" ZKV_BINARY "' --headless --seconds 100000 --wav w.wav --trace t.jsonl & "
                "pid=$!; until " +
                    outputsOpen("$pid") +
                    "; do sleep 0.05; done; mkdir t.jsonl; kill -TERM $pid; "
                    "wait $pid",
                &err),
            1);
  EXPECT_NE(err.find("'t.jsonl': it is now a folder"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(slurp(dir_ / "w.wav"), "OLD");
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"t.jsonl", "w.wav"}));
  EXPECT_TRUE(names(dir_ / "t.jsonl").empty());
}

TEST_F(HeadlessRun, AKilledRunLeavesNothingBehind) {
  // SIGKILL gives no chance to clean up: the files being written have no name to leave.
  for (const char* output : {"--wav w.wav", "--trace t.jsonl", "--record r.mkv"}) {
    std::string err;
    run(std::string("& '" ZKV_BINARY "' --headless --seconds 100000 ") + output +
            " & pid=$!; until " + outputsOpen("$pid") +
            "; do sleep 0.05; done; sleep 0.3; kill -KILL $pid; wait $pid",
        &err);
    EXPECT_TRUE(names(dir_).empty()) << output << ": " << names(dir_).front();
  }
}

TEST_F(HeadlessRun, OneStopSignalEndsTheWaitForAFifosReader) {
  // Nobody reads the FIFO: the run waits for a reader, and Ctrl+C (SIGINT) ends the wait and
  // the run, with nothing written and the old WAV as it was.
  ASSERT_EQ(::mkfifo((dir_ / "q.mkv").c_str(), 0644), 0);
  std::ofstream(dir_ / "w.wav") << "OLD";
  std::string err;
  // The WAV is opened before the recording, so its open file says the wait has begun; a
  // run still waiting after a minute is killed, and the test says so. The guard's sleep goes
  // with it and holds no output of the test's (ctest would wait for it).
  const int code = run("& '" ZKV_BINARY
                       "' --headless --seconds 100 --wav w.wav --record q.mkv & "
                       "pid=$!; until " +
                           outputsOpen("$pid") +
                           "; do sleep 0.05; done; kill -INT $pid; "
                           "(sleep 60 & s=$!; trap 'kill $s; exit' TERM; wait $s; "
                           "kill -KILL $pid 2>/dev/null) >/dev/null 2>&1 & guard=$!; wait $pid; "
                           "code=$?; kill $guard; exit $code",
                       &err);
  EXPECT_EQ(code, 0) << "137: still waiting a minute after the signal; " << err;
  EXPECT_NE(err.find("stopped while 'q.mkv' waited for a reader"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(slurp(dir_ / "w.wav"), "OLD");
  EXPECT_EQ(names(dir_), (std::vector<std::string>{"q.mkv", "w.wav"}));
}

TEST_F(HeadlessRun, ADamagedVideoModuleIsRefusedBeforeAnyOutputIsOpened) {
  // The program copied with a module of its own beside it, as in the build tree.
  const fs::path bin = dir_ / "bin";
  const fs::path modules = bin / "lib" / "zuklombvrant";
  fs::create_directories(modules);
  fs::copy_file(ZKV_BINARY, bin / "zuklombvrant");
  fs::copy_file(fs::path(ZKV_BINARY).parent_path() / "CMakeCache.txt", bin / "CMakeCache.txt");
  const fs::path real_module =
      fs::path(ZKV_BINARY).parent_path() / "lib" / "zuklombvrant" / "zkv-video.so";
  const auto size = fs::file_size(real_module);
  struct Case {
    const char* name;
    std::uintmax_t keep_bytes;
    const char* says;
  };
  for (const Case& c : {Case{"half of it", size / 2, "cut short"},
                        Case{"all but its section headers", size - 64, "cut short"},
                        Case{"its first bytes only", 40, "cut short"},
                        Case{"not a library", 0, "not a shared library"}}) {
    fs::remove(modules / "zkv-video.so");
    if (c.keep_bytes == 0) {
      std::ofstream(modules / "zkv-video.so") << std::string(4096, 'x');
    } else {
      fs::copy_file(real_module, modules / "zkv-video.so");
      fs::resize_file(modules / "zkv-video.so", c.keep_bytes);
    }
    std::string err;
    EXPECT_EQ(run("& bin/zuklombvrant --headless --seconds 2 --trace t.jsonl --wav w.wav "
                  "--frames f --record r.mkv",
                  &err),
              2)
        << c.name << ": " << err;
    EXPECT_NE(err.find("cannot load the video module"), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(names(dir_), std::vector<std::string>{"bin"}) << c.name;
  }
}

TEST_F(HeadlessRun, AnInstalledProgramLooksForItsModuleOnlyWhereItIsInstalled) {
  // The program outside a build tree, with a working module where only a build tree keeps one.
  const fs::path bin = dir_ / "bin";
  const fs::path modules = bin / "lib" / "zuklombvrant";
  fs::create_directories(modules);
  fs::copy_file(ZKV_BINARY, bin / "zuklombvrant");
  fs::copy_file(fs::path(ZKV_BINARY).parent_path() / "lib" / "zuklombvrant" / "zkv-video.so",
                modules / "zkv-video.so");
  std::string err;
  EXPECT_EQ(run("& bin/zuklombvrant --headless --seconds 2 --record r.mkv", &err), 2) << err;
  EXPECT_NE(err.find("install the zuklombvrant-video package"), std::string::npos) << err;
  EXPECT_EQ(names(dir_), std::vector<std::string>{"bin"});
}

// A filesystem whose writes are taken but whose write-back fails: ext4 in an image on a tmpfs too
// small for it, mounted to carry on after errors. Needs root and a loop device.
class FailingWriteBack {
 public:
  explicit FailingWriteBack(const fs::path& where) : back_(where / "back"), mount_(where / "mnt") {
    fs::create_directories(back_);
    fs::create_directories(mount_);
    const std::string img = (back_ / "img").string();
    ok_ = shell("mount -t tmpfs -o size=1m zkv-back '" + back_.string() + "'") &&
          (mounted_back_ = true) && shell("truncate -s 64M '" + img + "'") &&
          shell("mkfs.ext4 -q -F -O ^has_journal '" + img + "'") &&
          shell("mount -o loop,errors=continue '" + img + "' '" + mount_.string() + "'") &&
          (mounted_ = true);
  }
  ~FailingWriteBack() {
    if (mounted_) shell("umount '" + mount_.string() + "'");
    if (mounted_back_) shell("umount '" + back_.string() + "'");
  }
  FailingWriteBack(const FailingWriteBack&) = delete;
  FailingWriteBack& operator=(const FailingWriteBack&) = delete;
  bool ok() const { return ok_; }
  const fs::path& path() const { return mount_; }

 private:
  static bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  fs::path back_, mount_;
  bool mounted_back_ = false, mounted_ = false, ok_ = false;
};

TEST_F(HeadlessRun, AFailedWriteBackIsAFailedOutput) {
  // Every write is taken, and only the flush at the end learns that the disk had no room.
  struct Case {
    const char* output;
    const char* says;
  };
  // Each output about 2 MB or more, on a disk with well under 1 MB behind it.
  for (const Case& c : {Case{"--seconds 20 --wav w.wav", "'w.wav'"},
                        Case{"--seconds 2000 --trace t.jsonl", "'t.jsonl'"},
                        Case{"--seconds 20 --record-size 320x240 --record r.mkv", "'r.mkv'"},
                        Case{"--seconds 20 --wav - > w.wav", "standard output"},
                        Case{"--seconds 2000 --trace /dev/stdout > t.jsonl", "'/dev/stdout'"},
                        Case{"--seconds 200 --frames f", "'f'"}}) {
    const FailingWriteBack disk(dir_ / "disk");
    if (!disk.ok()) GTEST_SKIP() << "no loop-mounted filesystem here (needs root)";
    std::string err;
    EXPECT_EQ(
        run("& cd '" + disk.path().string() + "' && '" ZKV_BINARY "' --headless " + c.output, &err),
        1)
        << c.output;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.output << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (std::string(c.output).find('>') == std::string::npos) {
      EXPECT_EQ(names(disk.path()), std::vector<std::string>{"lost+found"}) << c.output;
    }
  }
}

}  // namespace
}  // namespace zkv
