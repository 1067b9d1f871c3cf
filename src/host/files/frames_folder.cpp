// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/files/frames_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host/base/quoted.h"
#include "host/files/output_file.h"
#include "host/files/temporary_names.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

// Names read from a folder at a time while frames are moved: memory stays flat.
constexpr std::size_t move_batch = 512;

// Exactly a name frameFileName gives, so that every frame file found can be named again.
bool isFrameName(const char* name) {
  const char* p = name;
  while (*p >= '0' && *p <= '9') ++p;
  if (p - name < 6 || p - name > 19 || std::strcmp(p, ".png") != 0) return false;
  return frameFileName(std::strtoull(name, nullptr, 10)) == name;
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls visit(entry) for each entry but . and .. of the folder open as dir_fd, read from its
// start, until visit returns false. False if the folder cannot be read.
template <typename Visit>
bool forEachEntry(int dir_fd, Visit visit) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!visit(*entry)) break;
  }
  return true;
}

// The frame files in the folder open as dir_fd, at most `limit` of them, read from its start.
std::vector<std::uint64_t> frameNumbers(int dir_fd, std::size_t limit, bool& other_entries) {
  std::vector<std::uint64_t> out;
  other_entries = false;
  forEachEntry(dir_fd, [&](const dirent& entry) {
    if (isFrameName(entry.d_name)) {
      out.push_back(std::strtoull(entry.d_name, nullptr, 10));
    } else {
      other_entries = true;
    }
    return out.size() < limit;
  });
  return out;
}

// Whether the folder open as dir_fd holds nothing but frame files; read_error is the errno of
// a folder that could not be read (out of descriptors), else 0.
bool holdsOnlyFrames(int dir_fd, int& read_error) {
  bool only_frames = true;
  errno = 0;
  const bool read = forEachEntry(dir_fd, [&](const dirent& entry) {
    only_frames =
        isFrameName(entry.d_name) && (entry.d_type == DT_REG || entry.d_type == DT_UNKNOWN);
    return only_frames;
  });
  read_error = read ? 0 : (errno != 0 ? errno : EIO);
  return read && only_frames;
}

// Whether the folder open as dir_fd holds nothing but an entry named `only` (if not null);
// read_error as for holdsOnlyFrames.
bool holdsOnly(int dir_fd, const char* only, int& read_error) {
  bool only_that = true;
  errno = 0;
  const bool read = forEachEntry(dir_fd, [&](const dirent& entry) {
    only_that = only != nullptr && std::strcmp(entry.d_name, only) == 0;
    return only_that;
  });
  read_error = read ? 0 : (errno != 0 ? errno : EIO);
  return read && only_that;
}

}  // namespace

int FramesFolder::flushFileSystem(int dir_fd) {
  return ::syncfs(dir_fd) == 0 ? 0 : errno;
}

int FramesFolder::removeFolder(int dir_fd, const char* name) {
  return ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

FramesFolder::FramesFolder(const FramesTarget& target, Flush flush, RemoveFolder remove_folder)
    : target_(target), flush_(flush), remove_folder_(remove_folder) {
  const fs::path canonical(target_.canonical);
  parent_ = target_.staged_inside ? target_.canonical : canonical.parent_path().string();
  staging_ = (fs::path(parent_) / stagingName(canonical.filename().string())).string();
  parent_fd_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0) fail(cannotMake(), errno);
  try {
    claim();
  } catch (...) {
    ::close(parent_fd_);
    throw;
  }
}

std::string FramesFolder::cannotMake() const {
  return "--frames: cannot " + std::string(target_.exists ? "write into " : "create ") +
         target_.shown;
}

void FramesFolder::claim() {
  const std::string name = fs::path(staging_).filename().string();
  // The lock is the claim: whoever holds it owns the staging folder, and a killed run's lock
  // goes with it. A folder opened just as its owner renamed or removed it is tried again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const bool made = ::mkdirat(parent_fd_, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) fail(cannotMake(), errno);
    const int fd =
        ::openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      const int error = errno;
      // Out of descriptors: the folder just made, still empty, goes again.
      if (made) ::unlinkat(parent_fd_, name.c_str(), AT_REMOVEDIR);
      fail(cannotMake(), error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK || !made) ::close(fd);
      if (error == EWOULDBLOCK)
        throw std::runtime_error("--frames: another run is writing frames into " + target_.shown);
      // A filesystem without locks (NFS): a folder this run has just made is its own, one that
      // was there may be another run's.
      if (!made)
        throw std::runtime_error("--frames: cannot tell whether another run is writing into " +
                                 target_.shown + ": " + quotedName(staging_) +
                                 " cannot be locked (" + std::strerror(error) +
                                 "); remove it if none is");
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 ||
        ::fstatat(parent_fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameInode(held, named)) {
      ::close(fd);
      continue;
    }
    staging_fd_ = fd;
    made_ = made;
    break;
  }
  if (staging_fd_ < 0) fail(cannotMake(), EBUSY);
  // Nothing in a folder holding anything but frames is touched; one this run made (so empty)
  // goes again if it cannot even be read.
  int read_error = 0;
  if (!holdsOnlyFrames(staging_fd_, read_error)) {
    if (read_error != 0 && made_) removeStagingAs(name);
    ::close(staging_fd_);
    staging_fd_ = -1;
    if (read_error != 0) fail(cannotMake(), read_error);
    throw std::runtime_error("--frames: " + quotedName(staging_) +
                             " holds files this program did not write; remove it");
  }
  try {
    clearLeftovers();
    // A run that finished while this one was checking has filled the folder by now.
    if (!targetAsPlanned()) {
      throw std::runtime_error(
          "--frames: " + target_.shown +
          (target_.exists ? " is not empty" : " has just been made by another program"));
    }
    if (target_.exists && !target_.staged_inside) {
      // The folder that replaces it keeps its ACLs (the default one, which the frames then
      // take, too), its attributes, its permissions and its owner, where that may be (a
      // filesystem without owners leaves it this run's, as the frames in it are).
      const int old_fd = ::open(target_.canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      carryAttributesOver(old_fd, staging_fd_);
      if (old_fd >= 0) ::close(old_fd);
      ::fchmod(staging_fd_, target_.mode & 07777);
      [[maybe_unused]] const bool owner_kept =
          ::geteuid() == 0 && ::fchown(staging_fd_, target_.owner, target_.group) == 0;
    }
  } catch (...) {
    removeFrames(staging_fd_);
    removeStagingAs(name);
    ::close(staging_fd_);
    staging_fd_ = -1;
    throw;
  }
}

bool FramesFolder::targetAsPlanned() const {
  struct stat st {};
  if (::stat(target_.canonical.c_str(), &st) != 0) return !target_.exists;
  if (!target_.exists || !S_ISDIR(st.st_mode)) return false;
  // A folder that cannot be looked into (out of descriptors) says why, not that it is full.
  int read_error = 0;
  if (target_.staged_inside) {
    const bool only_staging =
        holdsOnly(parent_fd_, fs::path(staging_).filename().c_str(), read_error);
    if (read_error != 0) fail(cannotMake(), read_error);
    return only_staging;
  }
  const int fd = ::open(target_.canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(cannotMake(), errno);
  const bool empty = holdsOnly(fd, nullptr, read_error);
  ::close(fd);
  if (read_error != 0) fail(cannotMake(), read_error);
  return empty;
}

void FramesFolder::clearLeftovers() {
  bool others = false;
  for (;;) {
    const std::vector<std::uint64_t> frames = frameNumbers(staging_fd_, move_batch, others);
    if (frames.empty()) return;
    for (const std::uint64_t frame : frames) {
      if (::unlinkat(staging_fd_, frameFileName(frame).c_str(), 0) != 0 && errno != ENOENT)
        fail(cannotMake() + " (clearing " + quotedName(staging_) + ")", errno);
    }
  }
}

FramesFolder::~FramesFolder() {
  if (staging_fd_ >= 0) {
    if (!committed_) {
      removeFrames(staging_fd_);
      removeStagingAs(fs::path(staging_).filename().string());
    }
    ::close(staging_fd_);
  }
  if (parent_fd_ >= 0) ::close(parent_fd_);
}

int FramesFolder::removeStagingAs(const std::string& name) const {
  // Only while the name is still this run's folder: once renamed away, another run may hold it.
  struct stat held {
  }, named{};
  if (::fstat(staging_fd_, &held) == 0 &&
      ::fstatat(parent_fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameInode(held, named) && remove_folder_(parent_fd_, name.c_str()) != 0)
    return errno;
  return 0;
}

void FramesFolder::removeFrames(int dir_fd) {
  bool others = false;
  for (;;) {
    const std::vector<std::uint64_t> frames = frameNumbers(dir_fd, move_batch, others);
    if (frames.empty()) return;
    std::size_t removed = 0;
    for (const std::uint64_t frame : frames)
      if (::unlinkat(dir_fd, frameFileName(frame).c_str(), 0) == 0) ++removed;
    if (removed == 0) return;  // nothing more can go
  }
}

[[noreturn]] void FramesFolder::fail(const std::string& what, int error_number) const {
  throw std::runtime_error(what + ": " + std::strerror(error_number));
}

bool FramesFolder::targetStillThere() const {
  struct stat st {};
  // Beside it, by its name in the folder already open; inside it, by its whole path.
  const int found = target_.staged_inside
                        ? ::fstatat(AT_FDCWD, target_.canonical.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                        : ::fstatat(parent_fd_, fs::path(target_.canonical).filename().c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW);
  return found == 0 && st.st_dev == target_.device && st.st_ino == target_.inode;
}

void FramesFolder::write(std::uint64_t frame, const std::vector<std::uint8_t>& png) {
  // A frames folder removed under the run fails it, as a write into it would: staged beside
  // it, the frames would otherwise land in a folder made afresh at the end. Staged inside, the
  // staging folder goes with it.
  if (target_.exists && !target_.staged_inside && !targetStillThere())
    fail("cannot write " + target_.shown, ENOENT);
  const std::string name = frameFileName(frame);
  auto failed = [&](int error_number) {
    fail("cannot write " + quotedName((fs::path(target_.path) / name).string()), error_number);
  };
  // The final name in a folder no one else writes into: one open, one write, one close.
  const int fd =
      ::openat(staging_fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) failed(errno);
  const std::uint8_t* next = png.data();
  std::size_t left = png.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      ::close(fd);
      failed(error);
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0) failed(errno);
}

void FramesFolder::finishWriting() {
  if (const int error = flush_(staging_fd_); error != 0)
    fail("cannot write " + target_.shown, error);
}

void FramesFolder::moveFramesUp() {
  // Each frame keeps its inode and its bytes; no frame of another run or user is replaced.
  bool others = false;
  for (;;) {
    const std::vector<std::uint64_t> frames = frameNumbers(staging_fd_, move_batch, others);
    if (frames.empty()) return;
    for (const std::uint64_t frame : frames) {
      const std::string name = frameFileName(frame);
      int result =
          ::renameat2(staging_fd_, name.c_str(), parent_fd_, name.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // Without RENAME_NOREPLACE: a hard link is made only if the name is free.
        result = ::linkat(staging_fd_, name.c_str(), parent_fd_, name.c_str(), 0);
        if (result == 0) ::unlinkat(staging_fd_, name.c_str(), 0);
      }
      if (result != 0) {
        const int error = errno;
        for (const std::uint64_t back : moved_) {
          const std::string n = frameFileName(back);
          ::renameat(parent_fd_, n.c_str(), staging_fd_, n.c_str());
        }
        moved_.clear();
        fail("cannot write " + quotedName((fs::path(target_.path) / name).string()), error);
      }
      moved_.push_back(frame);
    }
  }
}

void FramesFolder::commit() {
  const std::string name = fs::path(staging_).filename().string();
  const std::string target_name = fs::path(target_.canonical).filename().string();
  if (!target_.staged_inside) {
    int result = 0;
    if (target_.exists) {
      if (!targetStillThere()) fail("cannot write " + target_.shown, ENOENT);
      // Replaces the empty folder in one step; fails if anything has been put into it since.
      result = ::renameat(parent_fd_, name.c_str(), parent_fd_, target_name.c_str());
    } else {
      result =
          ::renameat2(parent_fd_, name.c_str(), parent_fd_, target_name.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st {};
        if (::fstatat(parent_fd_, target_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          errno = EEXIST;
        } else {
          result = ::renameat(parent_fd_, name.c_str(), parent_fd_, target_name.c_str());
        }
      }
    }
    if (result != 0) fail("cannot write " + target_.shown, errno);
    committed_ = true;
    return;
  }
  moveFramesUp();
  if (const int error = removeStagingAs(name); error != 0) {
    // The frames are complete in their folder; only the empty staging folder among them stays.
    leftover_ = "the frames are in " + target_.shown + ", but their empty staging folder " +
                quotedName(name) + " in it could not be removed (" + std::strerror(error) +
                "): remove it by hand";
  }
  committed_ = true;
}

void FramesFolder::prepareCommit() {
  if (target_.exists && !targetStillThere()) fail("cannot write " + target_.shown, ENOENT);
  if (!targetAsPlanned())
    throw std::runtime_error("cannot write " + target_.shown +
                             (target_.exists ? ": it is no longer empty" : ": it exists now"));
}

void FramesFolder::withdraw() noexcept {
  if (!committed_) return;
  committed_ = false;
  try {
    if (!target_.staged_inside) {
      removeFrames(staging_fd_);
      if (!target_.exists) removeStagingAs(fs::path(target_.canonical).filename().string());
    } else {
      for (const std::uint64_t frame : moved_)
        ::unlinkat(parent_fd_, frameFileName(frame).c_str(), 0);
      moved_.clear();
    }
  } catch (...) {
    // Out of memory while listing: what could not be taken out stays.
  }
}

}  // namespace zkv
