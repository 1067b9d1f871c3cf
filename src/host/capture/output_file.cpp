// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/cli/exit_errors.h"
#include "host/cli/quoted.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

constexpr int max_link_hops = 40;
// The part of the final name kept in the temporary one: enough to tell whose it is, short
// enough that the temporary name is legal whenever the final one is.
constexpr std::size_t temp_name_prefix_bytes = 32;

std::string parentOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// The file a chain of symlinks ends at (which may not exist yet): the file to replace.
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

// FS_IOC_GETFLAGS's immutable and append-only marks, which stop even root from renaming over a
// file or into a folder.
const char* protectionOf(const std::string& path, bool folder) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return nullptr;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (!known) return nullptr;
  if (flags & FS_IMMUTABLE_FL) return "marked immutable";
  if (flags & FS_APPEND_FL) return "marked append-only";
  return nullptr;
}

std::string randomSuffix() {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
  std::string suffix(6, 'x');
  for (char& c : suffix) c = letters[pick(device)];
  return suffix;
}

// ".NAME-" with NAME cut to a few bytes, never inside a UTF-8 character.
std::string temporaryPrefix(const std::string& final_path) {
  std::string name = fs::path(final_path).filename().string();
  if (name.size() > temp_name_prefix_bytes) {
    std::size_t cut = temp_name_prefix_bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return (fs::path(parentOf(final_path)) / ("." + name + "-")).string();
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
  };
  struct stat st {};
  if (path == "-" && allow_standard_output) {
    target.kind = OutputTarget::Kind::standard_output;
    target.shown = "standard output";
    if (::fstat(STDOUT_FILENO, &st) != 0) refuse("it is closed");
    identify(st);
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

OutputTarget newFileTarget(const std::string& dir, const std::string& name) {
  OutputTarget target;
  target.final_path = (fs::path(dir) / name).string();
  target.given = target.final_path;
  target.shown = quotedName(target.final_path);
  return target;
}

OutputFile::OutputFile(OutputTarget target) : target_(std::move(target)) {
  switch (target_.kind) {
    case OutputTarget::Kind::replaced: {
      const std::string prefix = temporaryPrefix(target_.final_path);
      for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string candidate = prefix + randomSuffix();
        // Exclusive creation: never a file that is already there. Mode 0666 less the umask,
        // as any new file.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
          temp_path_ = candidate;
        } else if (errno != EEXIST) {
          fail(errno);
        }
      }
      if (fd_ < 0) throw std::runtime_error(errorText("no free temporary name beside it"));
      break;
    }
    case OutputTarget::Kind::device:
    case OutputTarget::Kind::fifo:
      // A FIFO's open waits for its reader, as any writer's does.
      fd_ = ::open(target_.given.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) fail(errno);
      break;
    case OutputTarget::Kind::standard_output:
      fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) fail(errno);
      break;
  }
}

OutputFile::~OutputFile() {
  closeAll();
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void OutputFile::closeAll() {
  if (stream_) {
    std::fclose(stream_.release());
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
}

std::FILE* OutputFile::stream() {
  if (!stream_) {
    stream_.reset(::fdopen(fd_, "wb"));
    if (!stream_) fail(errno);
  }
  return stream_.get();
}

std::string OutputFile::writerUrl() const {
  if (target_.kind == OutputTarget::Kind::replaced) return temp_path_;
  return "pipe:" + std::to_string(fd_);
}

std::string OutputFile::errorText(const std::string& why) const {
  return "cannot write " + target_.shown + ": " + why;
}

void OutputFile::fail(int error_number) const {
  throw std::runtime_error(errorText(std::strerror(error_number)));
}

void OutputFile::finishWriting(bool sync) {
  int error = 0;
  if (stream_ && (std::fflush(stream_.get()) != 0 || std::ferror(stream_.get())))
    error = errno != 0 ? errno : EIO;
  // Written to the disk before the rename, so that a crash after it never leaves an empty or
  // partial file under the final name.
  if (error == 0 && sync && target_.kind == OutputTarget::Kind::replaced && ::fsync(fd_) != 0)
    error = errno;
  if (stream_) {
    if (std::fclose(stream_.release()) != 0 && error == 0) error = errno;
  } else if (fd_ >= 0 && ::close(fd_) != 0 && error == 0) {
    error = errno;
  }
  fd_ = -1;
  if (error != 0) fail(error);
}

void OutputFile::commit() {
  if (target_.kind == OutputTarget::Kind::replaced) {
    if (std::rename(temp_path_.c_str(), target_.final_path.c_str()) != 0) fail(errno);
    committed_path_ = target_.final_path;
  }
  committed_ = true;
}

bool OutputFile::commitUnlessTaken(const std::string& final_path) {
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
  committed_path_ = final_path;
  committed_ = true;
  return true;
}

void OutputFile::withdraw() {
  if (committed_ && !target_.exists && !committed_path_.empty()) {
    ::unlink(committed_path_.c_str());
    committed_path_.clear();
  }
}

}  // namespace zkv
