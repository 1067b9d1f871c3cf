// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/output_plan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/run/frames_plan.h"
#include "host/video/record_format.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Two outputs are one file when they are the same inode (through any path or link), or the
// same new file: the same name in the same folder, reached by any path (a bind mount), or names
// that differ only in case in a folder that ignores case. Character devices take any number
// of writers.
bool sameFile(const OutputTarget& a, const OutputTarget& b) {
  if (a.has_identity && b.has_identity) {
    return a.device == b.device && a.inode == b.inode && !takesManyWriters(a);
  }
  if (a.kind != OutputTarget::Kind::replaced || b.kind != OutputTarget::Kind::replaced)
    return false;
  if (a.final_path == b.final_path) return true;
  if (a.folder_device != b.folder_device || a.folder_inode != b.folder_inode) return false;
  const std::string name_a = fs::path(a.final_path).filename().string();
  const std::string name_b = fs::path(b.final_path).filename().string();
  if (name_a == name_b) return true;
  return equalIgnoringCase(name_a, name_b) &&
         foldsNameCase(fs::path(a.final_path).parent_path().string());
}

bool insideFolder(const OutputTarget& target, const std::string& folder) {
  if (target.kind != OutputTarget::Kind::replaced || folder.empty()) return false;
  const std::string dir = fs::path(target.final_path).parent_path().string();
  return dir == folder || dir.starts_with(folder + "/");
}

}  // namespace

OutputPlan planOutputs(const OutputRequest& request) {
  OutputPlan plan;
  // The frames folder first: its emptiness is settled before any other check.
  if (!request.frames_dir.empty()) plan.frames = planFrames(request.frames_dir);
  if (!request.trace_path.empty())
    plan.trace = decideOutputTarget(request.trace_path, "--trace", true);
  if (!request.wav_path.empty()) {
    plan.wav = decideOutputTarget(request.wav_path, "--wav", true);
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
  if (!request.record_path.empty()) {
    plan.video = decideOutputTarget(request.record_path, "--record", false);
    if (plan.video->streamed() && recordContainerOf(request.record_path) == RecordContainer::mp4)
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
