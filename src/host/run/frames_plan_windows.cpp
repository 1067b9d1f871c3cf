// SPDX-License-Identifier: GPL-2.0-or-later
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/files/wide_names.h"
#include "host/run/frames_plan.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void refuse(const std::string& why) {
  throw OutputError("--frames: " + why);
}
}  // namespace

// Resolves the name to an absolute path first, then takes one of two branches: a name that is
// there must be a folder with nothing foreign in it, a name that is not must have a parent folder.
FramesTarget planFrames(const std::string& dir) {
  FramesTarget frames{.path = dir, .shown = quotedName(dir), .canonical = {}};
  std::error_code ec;
  const fs::path path = pathOf(dir);
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) refuse("cannot create " + frames.shown + ": " + ec.message());
  frames.canonical = utf8(absolute.lexically_normal());
  if (!frames.canonical.empty() &&
      (frames.canonical.back() == '\\' || frames.canonical.back() == '/'))
    frames.canonical.pop_back();
  // Any failure to read the attributes, not just a missing name, leads on to the parent check.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) refuse(frames.shown + " is not a folder");
    // Empty, or holding only what a run killed while writing into it left behind.
    const std::string leftover = stagingName(utf8(pathOf(frames.canonical).filename()));
    for (const auto& entry : fs::directory_iterator(path, ec))
      if (utf8(entry.path().filename()) != leftover) refuse(frames.shown + " is not empty");
    // A folder that cannot be opened yields no entries, so the loop is skipped and the error shows
    // up here.
    if (ec) refuse("cannot write into " + frames.shown + ": " + ec.message());
    frames.exists = true;
    return frames;
  }
  // Taken from the absolute form, since a bare name such as out has an empty parent.
  const fs::path parent = pathOf(frames.canonical).parent_path();
  const DWORD parent_attributes = ::GetFileAttributesW(parent.c_str());
  if (parent_attributes == INVALID_FILE_ATTRIBUTES ||
      !(parent_attributes & FILE_ATTRIBUTE_DIRECTORY))
    refuse("cannot create " + frames.shown + ": its folder " + quotedName(utf8(parent)) +
           " does not exist");
  return frames;
}

}  // namespace zkv
