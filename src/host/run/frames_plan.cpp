// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/frames_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/files/output_file.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

bool writableFolder(const std::string& dir) {
  return ::access(dir.c_str(), W_OK | X_OK) == 0 && protectionMark(dir, true) == nullptr;
}

// Whether the frames folder dir (existing, canonical) can be replaced by a rename onto it: its
// parent takes new names, it is not where a filesystem is mounted, not this process's current
// folder (whose shell would be left in the old, empty one), and a shared folder lets us.
bool replaceable(const std::string& dir, const struct stat& st) {
  const fs::path path(dir);
  if (!path.has_parent_path() || path == path.root_path()) return false;
  const std::string parent = path.parent_path().string();
  struct stat parent_st {
  }, here{};
  if (::stat(parent.c_str(), &parent_st) != 0 || !writableFolder(parent)) return false;
  if (parent_st.st_dev != st.st_dev) return false;
  // A bind mount of a folder of the same filesystem has its parent's device, and is still a
  // place where something is mounted, which no rename can replace.
  struct statx mount {};
  if (::statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, 0, &mount) == 0 &&
      (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    return false;
  if (::stat(".", &here) == 0 && here.st_dev == st.st_dev && here.st_ino == st.st_ino) return false;
  const uid_t me = ::geteuid();
  return !(parent_st.st_mode & S_ISVTX) || me == 0 || st.st_uid == me || parent_st.st_uid == me;
}

}  // namespace

FramesTarget planFrames(const std::string& dir) {
  FramesTarget frames;
  frames.path = dir;
  frames.shown = quotedName(dir);
  auto refuse = [&](const std::string& why) { throw OutputError("--frames: " + why); };
  std::error_code ec;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) refuse(frames.shown + " is not a folder");
    frames.canonical = fs::canonical(dir, ec).string();
    if (ec) refuse("cannot write into " + frames.shown + ": " + ec.message());
    // Empty, or holding only what a run killed while writing into it left behind (its claim
    // decides whether that run is gone).
    const std::string leftover = stagingName(fs::path(frames.canonical).filename().string());
    bool holds_leftover = false;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.path().filename() != leftover) refuse(frames.shown + " is not empty");
      holds_leftover = true;
    }
    if (ec) refuse("cannot write into " + frames.shown + ": " + ec.message());
    // Files put into an append-only folder could never be taken out again.
    if (const char* mark = protectionMark(dir, true))
      refuse("cannot write into " + frames.shown + ": it is " + std::string(mark));
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      refuse("files cannot be created in " + frames.shown + " (" + std::strerror(errno) + ")");
    frames.exists = true;
    // Staged where the leftover is, so that claiming it clears it.
    frames.staged_inside = holds_leftover || !replaceable(frames.canonical, st);
    frames.mode = st.st_mode;
    frames.owner = st.st_uid;
    frames.group = st.st_gid;
    frames.device = st.st_dev;
    frames.inode = st.st_ino;
    return frames;
  }
  if (errno != ENOENT) refuse("cannot create " + frames.shown + ": " + std::strerror(errno));
  // A symlink to a folder not there yet is followed, as for files: the folder is made where it
  // points, and the link then leads to it.
  const auto followed = followLinks(dir);
  if (!followed) refuse("cannot create " + frames.shown + ": too many levels of symbolic links");
  std::string trimmed = *followed;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  fs::path parent = fs::path(trimmed).parent_path();
  if (parent.empty()) parent = ".";
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    refuse("cannot create " + frames.shown + ": its folder " + quotedName(parent.string()) +
           " does not exist");
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    refuse("cannot create " + frames.shown + ": " + std::strerror(errno));
  // The finished frames are renamed into it, and on a failure taken out again.
  if (const char* mark = protectionMark(parent.string(), true))
    refuse("cannot create " + frames.shown + ": its folder is " + std::string(mark));
  const fs::path canonical_parent = fs::canonical(parent, ec);
  // Beneath a working folder longer than PATH_MAX no absolute path can be made, and the path
  // as given serves; any other failure is said as it is.
  if (ec && ec != std::errc::filename_too_long)
    refuse("cannot create " + frames.shown + ": " + ec.message());
  frames.canonical =
      ((ec ? parent.lexically_normal() : canonical_parent) / fs::path(trimmed).filename()).string();
  return frames;
}

}  // namespace zkv
