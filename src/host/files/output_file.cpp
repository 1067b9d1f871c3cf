// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/files/output_file.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

constexpr int max_link_hops = 40;
constexpr int max_name_attempts = 100;
// The part of the final name kept in the temporary one: enough to tell whose it is, short
// enough that the temporary name is legal whenever the final one is.
constexpr std::size_t temp_name_prefix_bytes = 16;
// How often a FIFO without a reader is tried again, and a stop signal looked for.
constexpr auto fifo_retry = std::chrono::milliseconds(20);

std::string parentOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor a name stands for when it is one of this process's own (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, a link to one): writing through the file behind it would replace
// what the shell opened, so the open descriptor is written instead.
std::optional<int> ownDescriptorNamed(std::string path) {
  const std::string pid = std::to_string(::getpid());
  for (int hop = 0; hop < max_link_hops; ++hop) {
    const std::string name = fs::path(path).filename().string();
    if (isDigits(name)) {
      std::error_code ec;
      const std::string dir = fs::canonical(parentOf(path), ec).string();
      // /proc/PID/fd, or /proc/PID/task/TID/fd (/proc/thread-self/fd).
      const std::string task = "/proc/" + pid + "/task/";
      if (!ec && (dir == "/proc/" + pid + "/fd" ||
                  (dir.starts_with(task) && dir.ends_with("/fd") &&
                   isDigits(dir.substr(task.size(), dir.size() - task.size() - 3)))))
        return std::stoi(name);
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = target.is_absolute() ? target.string() : (fs::path(parentOf(path)) / target).string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> followLinks(std::string path) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target.string() : (fs::path(parentOf(path)) / target).string();
  }
  return std::nullopt;
}

namespace {

// FS_IOC_GETFLAGS's immutable and append-only marks, which stop even root from renaming over a
// file or into a folder.
const char* protectionOf(const std::string& path, bool folder) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return nullptr;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (!known) return nullptr;
  if (flags & FS_IMMUTABLE_FL) return "marked immutable";
  if (flags & FS_APPEND_FL) return "marked append-only";
  return nullptr;
}

// ".NAME.zkv-unfinished-" with NAME cut to a few bytes, never inside a UTF-8 character; the
// temporary name is this and six characters.
std::string temporaryStem(const std::string& final_path) {
  std::string name = fs::path(final_path).filename().string();
  if (name.size() > temp_name_prefix_bytes) {
    std::size_t cut = temp_name_prefix_bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + temporary_marker;
}

std::string temporaryPrefix(const std::string& final_path) {
  return (fs::path(parentOf(final_path)) / temporaryStem(final_path)).string();
}

std::string procPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool sameInode(const std::string& path, dev_t device, ino_t inode) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

OutputTarget decideOutputTarget(const std::string& path, const std::string& option,
                                bool allow_standard_output) {
  OutputTarget target;
  target.given = path;
  target.shown = quotedName(path);
  target.final_path = path;
  auto refuse = [&](const std::string& why) {
    throw OutputError(option + ": cannot write " + target.shown + ": " + why);
  };
  auto identify = [&](const struct stat& st) {
    target.has_identity = true;
    target.device = st.st_dev;
    target.inode = st.st_ino;
    target.mode = st.st_mode;
    target.owner = st.st_uid;
    target.group = st.st_gid;
  };
  struct stat st {};
  const bool standard_output = path == "-" && allow_standard_output;
  const std::optional<int> descriptor =
      standard_output ? std::optional<int>(STDOUT_FILENO) : ownDescriptorNamed(path);
  if (descriptor) {
    target.kind = OutputTarget::Kind::descriptor;
    target.descriptor = *descriptor;
    if (standard_output) target.shown = "standard output";
    const int flags = ::fcntl(*descriptor, F_GETFL);
    if (flags < 0 || ::fstat(*descriptor, &st) != 0)
      refuse(standard_output ? "it is closed"
                             : "descriptor " + std::to_string(*descriptor) + " is not open");
    if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0)
      refuse("it is open for reading only");
    identify(st);
    target.appends = (flags & O_APPEND) != 0;
    return target;
  }
  if (::stat(path.c_str(), &st) == 0) {
    identify(st);
    if (S_ISDIR(st.st_mode)) refuse("it is a folder");
    if (S_ISBLK(st.st_mode)) refuse("it is a block device, which is never written to");
    if (S_ISSOCK(st.st_mode)) refuse("it is a socket");
    if (S_ISCHR(st.st_mode)) {
      target.kind = OutputTarget::Kind::device;
      return target;
    }
    if (S_ISFIFO(st.st_mode)) {
      target.kind = OutputTarget::Kind::fifo;
      return target;
    }
    target.exists = true;
  } else if (errno != ENOENT) {
    refuse(std::strerror(errno));
  }

  // A regular file or a new one: replaced through a temporary file in its folder, which must
  // exist and let us create and rename files.
  const auto followed = followLinks(path);
  if (!followed) refuse("it has too many levels of symbolic links");
  const std::string dir = parentOf(*followed);
  struct stat dir_st {};
  if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
    refuse("its folder " + quotedName(dir) + " does not exist");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    refuse("files cannot be created in " + quotedName(dir) + " (" + std::strerror(errno) + ")");
  if (const char* mark = protectionOf(dir, true)) refuse("its folder is " + std::string(mark));
  target.folder_device = dir_st.st_dev;
  target.folder_inode = dir_st.st_ino;
  if (target.exists) {
    if (const char* mark = protectionOf(*followed, false)) refuse(std::string("it is ") + mark);
    // In a sticky folder (/tmp) only the owner of a file, or of the folder, may replace it.
    const uid_t me = ::geteuid();
    if ((dir_st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir_st.st_uid != me)
      refuse("it belongs to another user in a shared folder");
  }
  std::error_code ec;
  const fs::path canonical_dir = fs::canonical(dir, ec);
  target.final_path = ec ? *followed : (canonical_dir / fs::path(*followed).filename()).string();
  return target;
}

const char* protectionMark(const std::string& path, bool folder) {
  return protectionOf(path, folder);
}

bool foldsNameCase(const std::string& dir) {
  const std::string lower = ".zkv-case-probe-" + std::to_string(::getpid());
  std::string upper = lower;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  const std::string path = (fs::path(dir) / lower).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat made {
  }, found{};
  const bool folds = ::fstat(fd, &made) == 0 &&
                     ::lstat((fs::path(dir) / upper).c_str(), &found) == 0 &&
                     made.st_dev == found.st_dev && made.st_ino == found.st_ino;
  ::close(fd);
  ::unlink(path.c_str());
  return folds;
}

namespace {
// Every attribute but those the system's list (/etc/xattr.conf) says never to copy; the ACLs,
// which that list calls permissions, included, since the new file takes the old one's place.
extern "C" int copiedAttribute(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}
}  // namespace

void carryAttributesOver(int from_fd, int to_fd) {
  if (from_fd < 0 || to_fd < 0) return;
  (void)attr_copy_fd(nullptr, from_fd, nullptr, to_fd, copiedAttribute, nullptr);
}

bool takesManyWriters(const OutputTarget& target) {
  return S_ISCHR(target.mode);
}

bool cannotSeek(const OutputTarget& target) {
  return target.kind == OutputTarget::Kind::fifo ||
         (target.kind == OutputTarget::Kind::descriptor &&
          (S_ISFIFO(target.mode) || S_ISSOCK(target.mode)));
}

OutputTarget newFileTarget(const std::string& dir, const std::string& name) {
  OutputTarget target;
  target.final_path = (fs::path(dir) / name).string();
  target.given = target.final_path;
  target.shown = quotedName(target.final_path);
  return target;
}

void removeLeftoverTemporaries(const OutputTarget& target) {
  if (target.kind != OutputTarget::Kind::replaced) return;
  const std::string dir = parentOf(target.final_path);
  const std::string stem = temporaryStem(target.final_path);
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
  if (!stream) return;
  DIR* const folder = stream.get();
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(stem) || !isTemporarySuffix(name.substr(stem.size()))) continue;
    struct stat seen {};
    // Only regular files are opened: a device's open can do something.
    if (::fstatat(::dirfd(folder), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(seen.st_mode) || seen.st_uid != me)
      continue;
    const int fd = ::openat(::dirfd(folder), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    // A running program holds a lock on each of its temporary files while they have a name;
    // one that nobody holds was left by a run that was killed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now {};
      if (::fstatat(::dirfd(folder), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        ::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::close(fd);
  }
}

OutputFile::OutputFile(OutputTarget target, TemporaryNames& names, Opening opening)
    : target_(std::move(target)), names_(names), remove_old_(opening.remove_old) {
  try {
    switch (target_.kind) {
      case OutputTarget::Kind::replaced:
        createTemporary(opening);
        break;
      case OutputTarget::Kind::device:
        fd_ = ::open(target_.given.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) fail(errno);
        break;
      case OutputTarget::Kind::fifo:
        openFifo(opening.stop_waiting);
        break;
      case OutputTarget::Kind::descriptor:
        fd_ = ::fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) fail(errno);
        break;
    }
  } catch (...) {
    // No destructor runs for a constructor that throws: what it made goes here.
    closeDescriptor();
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    throw;
  }
}

void OutputFile::createTemporary(const Opening& opening) {
  const std::string prefix = temporaryPrefix(target_.final_path);
  if (opening.temporary == Temporary::unnamed_where_possible) {
    // Mode 0666 less the umask, as any new file.
    fd_ = ::open(parentOf(target_.final_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // It is named at the end through /proc, which must be there.
    struct stat st {};
    if (fd_ >= 0 && ::lstat(procPathOf(fd_).c_str(), &st) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    unnamed_ = fd_ >= 0;
  }
  for (int attempt = 0; attempt < max_name_attempts && fd_ < 0; ++attempt) {
    const std::string candidate = prefix + names_.next();
    // Exclusive creation: never a file that is already there.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      if (errno != EEXIST) fail(errno);
      continue;
    }
    // Held while the name is ours, so that another run's look for leftovers passes it by; a
    // run that removed it before the lock was taken makes this one draw another name.
    struct stat st {};
    if (!opening.claim || (::flock(fd_, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd_, &st) == 0 &&
                           sameInode(candidate, st.st_dev, st.st_ino))) {
      temp_path_ = candidate;
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0) throw std::runtime_error(errorText("no free temporary name beside it"));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  file_device_ = st.st_dev;
  file_inode_ = st.st_ino;
  if (unnamed_) ::flock(fd_, LOCK_SH | LOCK_NB);  // taken before it has a name
  keepOldOwnerAndMode();
}

void OutputFile::keepOldOwnerAndMode() {
  if (!target_.exists || !target_.has_identity) return;
  // The owner where the program may give it (root), else the group where it may; the
  // permissions always, with the owner's read and write until the end, since a writer such as
  // FFmpeg opens the file again by name. Set-id bits are not carried to new content. Where
  // neither may be given, the file is the user's, as any new file of theirs would be.
  [[maybe_unused]] const bool owner_kept =
      ::fchown(fd_, target_.owner, target_.group) == 0 || ::fchown(fd_, -1, target_.group) == 0;
  // Its ACLs and attributes too; the mode after them, since an ACL's mask is the group's bits.
  const int old_fd =
      ::open(target_.final_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  carryAttributesOver(old_fd, fd_);
  if (old_fd >= 0) ::close(old_fd);
  ::fchmod(fd_, (target_.mode & 0777) | S_IRUSR | S_IWUSR);
}

void OutputFile::openFifo(bool (*stop_waiting)()) {
  // A FIFO's open waits for its reader, as any writer's does; tried without blocking, so that
  // a stop signal ends the wait at once.
  for (;;) {
    fd_ = ::open(target_.given.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) break;
    if (errno != ENXIO && errno != EINTR) fail(errno);
    if (stop_waiting != nullptr && stop_waiting())
      throw StoppedError("stopped while " + target_.shown +
                         " waited for a reader: nothing was written");
    std::this_thread::sleep_for(fifo_retry);
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(errno);
}

OutputFile::~OutputFile() {
  stream_.reset();
  closeDescriptor();
  releaseOldFile();
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void OutputFile::closeDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::FILE* OutputFile::stream() {
  if (!stream_) {
    // On a descriptor of its own, so that closing the stream leaves the file open and claimed.
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) fail(errno);
    stream_.reset(::fdopen(copy, "wb"));
    if (!stream_) {
      const int error = errno;
      ::close(copy);
      fail(error);
    }
  }
  return stream_.get();
}

std::string OutputFile::writerUrl() const {
  if (target_.kind != OutputTarget::Kind::replaced) return "pipe:" + std::to_string(fd_);
  return unnamed_ ? procPathOf(fd_) : temp_path_;
}

std::string OutputFile::errorText(const std::string& why) const {
  return "cannot write " + target_.shown + ": " + why;
}

void OutputFile::fail(int error_number) const {
  throw std::runtime_error(errorText(std::strerror(error_number)));
}

void OutputFile::finishWriting(Finish how) {
  int error = 0;
  if (stream_) {
    if (std::fflush(stream_.get()) != 0 || std::ferror(stream_.get()))
      error = errno != 0 ? errno : EIO;
    if (std::fclose(stream_.release()) != 0 && error == 0) error = errno;
  }
  // Written to the disk before the rename, so that a crash after it never leaves an empty or
  // partial file under the final name; a regular file behind a descriptor too, so that a
  // failed write-back is a failed run rather than a file found empty later.
  const bool replaced = target_.kind == OutputTarget::Kind::replaced;
  single_ = how == Finish::single;
  const bool sync = replaced
                        ? how == Finish::single
                        : target_.kind == OutputTarget::Kind::descriptor && S_ISREG(target_.mode);
  if (error == 0 && sync && ::fsync(fd_) != 0) error = errno;
  finished_ = true;
  if (error != 0) fail(error);
  if (!replaced) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail(errno);
  } else if (how == Finish::one_of_many) {
    // Too many to keep open: each takes its hidden name now and is closed.
    giveHiddenName();
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail(errno);
  }
}

void OutputFile::giveHiddenName() {
  if (!unnamed_) return;
  const std::string prefix = temporaryPrefix(target_.final_path);
  for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
    const std::string candidate = prefix + names_.next();
    if (::linkat(AT_FDCWD, procPathOf(fd_).c_str(), AT_FDCWD, candidate.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      temp_path_ = candidate;
      unnamed_ = false;
      return;
    }
    if (errno != EEXIST) fail(errno);
  }
  throw std::runtime_error(errorText("no free temporary name beside it"));
}

void OutputFile::prepareCommit() {
  if (target_.kind != OutputTarget::Kind::replaced) return;
  giveHiddenName();
  if (target_.exists) ::fchmod(fd_, target_.mode & 0777);
  // What may have changed since the run began: a folder or a protected file now in its place.
  struct stat st {};
  if (::lstat(target_.final_path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(errorText("it is now a folder"));
  if (const char* mark = protectionOf(target_.final_path, false))
    throw std::runtime_error(errorText(std::string("it is now ") + mark));
}

void OutputFile::commit() {
  if (target_.kind != OutputTarget::Kind::replaced) {
    committed_ = true;
    return;
  }
  giveHiddenName();  // prepareCommit's, for a caller that commits one file alone
  const char* temp = temp_path_.c_str();
  const char* final_path = target_.final_path.c_str();
  // A new name is taken without replacing anything; an old file is swapped out in one step, so
  // that it can be swapped back until every output has landed.
  for (int attempt = 0; attempt < max_name_attempts && !committed_; ++attempt) {
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, final_path, RENAME_NOREPLACE) == 0) {
      committed_ = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
      replaceKeepingAside();
    } else if (errno != EEXIST) {
      fail(errno);
    } else if (exchangeWithOldFile()) {
      committed_ = true;
      backup_path_ = temp_path_;
      keepClaimOn(backup_path_);
      struct stat st {};
      if (::lstat(temp, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder took the name just now: it goes back.
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, final_path, RENAME_EXCHANGE);
        committed_ = false;
        backup_path_.clear();
        releaseOldFile();
        throw std::runtime_error(errorText("it is now a folder"));
      }
    } else if (errno == EINVAL || errno == ENOSYS) {
      replaceKeepingAside();
    } else if (errno != ENOENT) {  // ENOENT: the old file went meanwhile, so a new name again
      fail(errno);
    }
  }
  if (!committed_) fail(EBUSY);
  temp_path_.clear();
  closeDescriptor();
  // A single file's new name written to the disk too; a folder that cannot be flushed fails
  // the output, its old file back. Frames leave it to one flush of their folder.
  if (single_) {
    const int dir =
        ::open(parentOf(target_.final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = dir < 0 ? errno : ::fsync(dir) != 0 ? errno : 0;
    if (dir >= 0) ::close(dir);
    if (error != 0 && error != EINVAL) {
      withdraw();
      fail(error);
    }
  }
}

void OutputFile::claimOldFile() {
  // Locked before it is swapped aside, so that no moment passes in which another run's look for
  // leftovers could take the old file, under its hidden name, for one and remove it.
  releaseOldFile();
  for (const int access : {O_RDONLY, O_WRONLY}) {
    old_fd_ =
        ::open(target_.final_path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (old_fd_ >= 0) break;
  }
  if (old_fd_ >= 0) ::flock(old_fd_, LOCK_SH | LOCK_NB);
}

bool OutputFile::exchangeWithOldFile() {
  claimOldFile();
  // errno, on failure, is the exchange's own.
  return ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, target_.final_path.c_str(),
                     RENAME_EXCHANGE) == 0;
}

void OutputFile::keepClaimOn(const std::string& path) {
  // What was swapped aside is what was locked, unless the old file was replaced meanwhile.
  struct stat held {};
  if (old_fd_ >= 0 && ::fstat(old_fd_, &held) == 0 && sameInode(path, held.st_dev, held.st_ino))
    return;
  releaseOldFile();
  old_fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (old_fd_ >= 0) ::flock(old_fd_, LOCK_SH | LOCK_NB);
}

void OutputFile::releaseOldFile() {
  if (old_fd_ >= 0) ::close(old_fd_);
  old_fd_ = -1;
}

void OutputFile::replaceKeepingAside() {
  // A filesystem without renameat2's flags: the old file is linked aside (or, where links are
  // not allowed, moved aside for a moment), then replaced.
  const char* final_path = target_.final_path.c_str();
  bool moved_aside = false;
  claimOldFile();
  struct stat st {};
  for (int attempt = 0;
       attempt < max_name_attempts && backup_path_.empty() && ::lstat(final_path, &st) == 0;
       ++attempt) {
    const std::string candidate = temporaryPrefix(target_.final_path) + names_.next();
    if (::link(final_path, candidate.c_str()) == 0) {
      backup_path_ = candidate;
    } else if (errno != EEXIST && ::access(candidate.c_str(), F_OK) != 0 &&
               std::rename(final_path, candidate.c_str()) == 0) {
      backup_path_ = candidate;
      moved_aside = true;
    }
  }
  if (std::rename(temp_path_.c_str(), final_path) != 0) {
    const int error = errno;
    if (moved_aside) {
      std::rename(backup_path_.c_str(), final_path);
    } else if (!backup_path_.empty()) {
      ::unlink(backup_path_.c_str());
    }
    backup_path_.clear();
    releaseOldFile();
    fail(error);
  }
  if (!backup_path_.empty()) keepClaimOn(backup_path_);
  committed_ = true;
}

void OutputFile::withdraw() noexcept {
  if (!committed_ || target_.kind != OutputTarget::Kind::replaced) return;
  const char* final_path = target_.final_path.c_str();
  if (!backup_path_.empty()) {
    ::rename(backup_path_.c_str(), final_path);  // the old file back over the new one
    backup_path_.clear();
    releaseOldFile();
  } else if (sameInode(target_.final_path, file_device_, file_inode_)) {
    ::unlink(final_path);
  }
  committed_ = false;
}

std::string OutputFile::settle() noexcept {
  std::string warning;
  if (!backup_path_.empty() && remove_old_(backup_path_.c_str()) != 0) {
    // The new file is in place; the old one stays under its marked hidden name, unlocked now,
    // which the next run's look for leftovers beside this output removes.
    const int error = errno;
    try {
      const std::size_t slash = backup_path_.rfind('/');
      warning =
          "the old " + target_.shown + " could not be removed (" + std::strerror(error) +
          "): it is left beside it as " +
          quotedName(slash == std::string::npos ? backup_path_ : backup_path_.substr(slash + 1)) +
          ", which the next run writing there removes";
    } catch (const std::bad_alloc&) {
      warning = "an old output could not be removed";
    }
  }
  backup_path_.clear();
  releaseOldFile();
  return warning;
}

bool OutputFile::commitUnlessTaken(const std::string& final_path) {
  if (unnamed_) {
    // An unnamed file takes the name directly, and only if it is free.
    if (::linkat(AT_FDCWD, procPathOf(fd_).c_str(), AT_FDCWD, final_path.c_str(),
                 AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) return false;
      fail(errno);
    }
    committed_ = true;
    closeDescriptor();
    return true;
  }
  if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail(errno);
    // A filesystem without RENAME_NOREPLACE: a hard link is taken only if the name is free.
    if (::link(temp_path_.c_str(), final_path.c_str()) != 0) {
      if (errno == EEXIST) return false;
      fail(errno);
    }
    ::unlink(temp_path_.c_str());
  }
  temp_path_.clear();
  committed_ = true;
  closeDescriptor();
  return true;
}

}  // namespace zkv
