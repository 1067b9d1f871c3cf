// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/output_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "host/cli/exit_errors.h"
#include "host/cli/quoted.h"
#include "host/cli/record_format.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

FramesTarget planFrames(const std::string& dir) {
  FramesTarget frames{dir, quotedName(dir), {}, false};
  auto refuse = [&](const std::string& why) { throw OutputError("--frames: " + why); };
  std::error_code ec;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) refuse(frames.shown + " is not a folder");
    if (!fs::is_empty(dir, ec) || ec) refuse(frames.shown + " is not empty");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      refuse("files cannot be created in " + frames.shown + " (" + std::strerror(errno) + ")");
    frames.exists = true;
    frames.canonical = fs::canonical(dir, ec).string();
    return frames;
  }
  if (errno != ENOENT) refuse("cannot create " + frames.shown + ": " + std::strerror(errno));
  fs::path parent = fs::path(dir).parent_path();
  if (parent.empty()) parent = ".";
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    refuse("cannot create " + frames.shown + ": its folder " + quotedName(parent.string()) +
           " does not exist");
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    refuse("cannot create " + frames.shown + ": " + std::strerror(errno));
  frames.canonical = (fs::canonical(parent, ec) / fs::path(dir).filename()).string();
  return frames;
}

// Two outputs are one file when they are the same inode (through any path or link), or the
// same new file. Character devices take any number of writers.
bool sameFile(const OutputTarget& a, const OutputTarget& b) {
  if (a.has_identity && b.has_identity) {
    return a.device == b.device && a.inode == b.inode && !S_ISCHR(a.mode);
  }
  return a.kind == OutputTarget::Kind::replaced && b.kind == OutputTarget::Kind::replaced &&
         a.final_path == b.final_path;
}

bool insideFolder(const OutputTarget& target, const std::string& folder) {
  if (target.kind != OutputTarget::Kind::replaced || folder.empty()) return false;
  const std::string dir = fs::path(target.final_path).parent_path().string();
  return dir == folder || dir.starts_with(folder + "/");
}

bool cannotSeek(const OutputTarget& target) {
  return target.kind == OutputTarget::Kind::fifo ||
         (target.kind == OutputTarget::Kind::descriptor &&
          (S_ISFIFO(target.mode) || S_ISSOCK(target.mode)));
}

}  // namespace

OutputPlan planOutputs(const Options& options) {
  OutputPlan plan;
  // The frames folder first: its emptiness is settled before any other check.
  if (!options.frames_dir.empty()) plan.frames = planFrames(options.frames_dir);
  if (!options.trace_path.empty())
    plan.trace = decideOutputTarget(options.trace_path, "--trace", true);
  if (!options.wav_path.empty()) {
    plan.wav = decideOutputTarget(options.wav_path, "--wav", true);
    if (cannotSeek(*plan.wav))
      throw OutputError("--wav: cannot write " + plan.wav->shown +
                        ": a WAV file's sizes are written over its start at the end, so it needs "
                        "a file or a device that can seek (not a pipe or FIFO)");
    // Every write to a descriptor opened for append lands at its end, the sizes too.
    if (plan.wav->appends)
      throw OutputError("--wav: cannot write " + plan.wav->shown +
                        ": a WAV file's sizes are written over its start at the end, so it "
                        "cannot be appended to (it is open for append, as with >>)");
  }
  if (!options.record_path.empty()) {
    plan.video = decideOutputTarget(options.record_path, "--record", false);
    if (plan.video->streamed() && recordContainerOf(options.record_path) == RecordContainer::mp4)
      throw OutputError("--record: cannot write " + plan.video->shown + ": " + mp4_needs_a_file);
  }

  std::vector<std::pair<const char*, const OutputTarget*>> files;
  if (plan.trace) files.emplace_back("--trace", &*plan.trace);
  if (plan.wav) files.emplace_back("--wav", &*plan.wav);
  if (plan.video) files.emplace_back("--record", &*plan.video);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (sameFile(*files[i].second, *files[j].second))
        throw OutputError(std::string(files[i].first) + " and " + files[j].first +
                          " name the same file (" + files[i].second->shown + " and " +
                          files[j].second->shown + ")");
    }
    if (plan.frames && insideFolder(*files[i].second, plan.frames->canonical))
      throw OutputError(std::string(files[i].first) + ": " + files[i].second->shown +
                        " is inside the --frames folder " + plan.frames->shown);
  }
  return plan;
}

}  // namespace zkv
