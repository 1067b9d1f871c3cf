// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs all or nothing on Windows, with its own calls. Names are UTF-8 in the program and
// wide characters at every call, so that any name NTFS holds can be given. A file is written
// under a hidden name beside its final one (`.NAME.zkv-unfinished-XXXXXX`), flushed to the disk
// (FlushFileBuffers), and renamed into place only when the whole run has finished: over an old
// file with ReplaceFileW, which keeps the old one's ACLs and attributes and keeps it aside until
// every output has landed; to a new name with MoveFileExW and MOVEFILE_WRITE_THROUGH. `-` is
// standard output, written directly, in binary.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/base/exit_errors.h"
#include "host/base/quoted.h"
#include "host/files/output_file.h"
#include "host/files/wide_names.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& name) {
  return pathOf(name).wstring();
}

std::string parentOf(const std::string& path) {
  const fs::path parent = pathOf(path).parent_path();
  return parent.empty() ? std::string(".") : utf8(parent);
}

std::string nameOf(const std::string& path) {
  return utf8(pathOf(path).filename());
}

// What Windows said, as one line.
std::string lastError() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

// `.NAME.zkv-unfinished-` beside path: with six more characters, a temporary or kept-aside name.
std::string hiddenStem(const std::string& path) {
  std::string name(".");
  name.append(nameOf(path)).append(temporary_marker);
  return utf8(pathOf(parentOf(path)) / pathOf(name));
}

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str());
}

}  // namespace

OutputTarget decideOutputTarget(const std::string& path, const std::string& option,
                                bool allow_standard_output) {
  OutputTarget target;
  target.given = path;
  target.shown = path == "-" ? "standard output" : quotedName(path);
  auto refuse = [&](const std::string& why) { throw OutputError(option + ": " + why); };
  if (path == "-") {
    if (!allow_standard_output) refuse("this output cannot go to standard output");
    target.kind = OutputTarget::Kind::descriptor;
    target.descriptor = 1;
    return target;
  }
  target.final_path = path;
  const DWORD attributes = attributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) refuse(target.shown + " is a folder");
    if (attributes & FILE_ATTRIBUTE_READONLY)
      refuse("cannot replace " + target.shown + ": it is marked read-only");
    target.exists = true;
    return target;
  }
  const std::string dir = parentOf(path);
  const DWORD dir_attributes = attributesOf(dir);
  if (dir_attributes == INVALID_FILE_ATTRIBUTES || !(dir_attributes & FILE_ATTRIBUTE_DIRECTORY))
    refuse("cannot create " + target.shown + ": its folder " + quotedName(dir) + " does not exist");
  return target;
}

// Links are left to Windows, which follows them when the file is opened.
std::optional<std::string> followLinks(std::string path) {
  return path;
}

const char* protectionMark(const std::string& path, bool folder) {
  const DWORD attributes = attributesOf(path);
  if (folder || attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? "marked read-only" : nullptr;
}

// NTFS and FAT find a name whatever its letters' case.
bool foldsNameCase(const std::string&) {
  return true;
}

// ReplaceFileW carries the ACLs and attributes over itself.
void carryAttributesOver(int, int) {}

// Standard output is the only stream this build writes; a pipe there cannot seek.
bool takesManyWriters(const OutputTarget&) {
  return false;
}

bool cannotSeek(const OutputTarget& target) {
  return target.streamed() &&
         ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(target.descriptor))) ==
             FILE_TYPE_PIPE;
}

OutputTarget newFileTarget(const std::string& dir, const std::string& name) {
  OutputTarget target;
  target.final_path = utf8(pathOf(dir) / pathOf(name));
  target.given = target.final_path;
  target.shown = quotedName(target.final_path);
  return target;
}

// A running program holds its temporary files open without sharing their deletion, so only a
// killed run's leftovers can be deleted here.
void removeLeftoverTemporaries(const OutputTarget& target) {
  if (target.kind != OutputTarget::Kind::replaced) return;
  const std::string stem = utf8(pathOf(hiddenStem(target.final_path)).filename());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(pathOf(parentOf(target.final_path)), ec)) {
    const std::string name = utf8(entry.path().filename());
    if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 &&
        isTemporarySuffix(name.substr(stem.size())))
      ::DeleteFileW(entry.path().wstring().c_str());
  }
}

OutputFile::OutputFile(OutputTarget target, TemporaryNames& names, Opening opening)
    : target_(std::move(target)), names_(names), remove_old_(opening.remove_old) {
  if (target_.streamed()) {
    fd_ = target_.descriptor;
    // Bytes go out as they are: no line ends added.
    ::_setmode(fd_, _O_BINARY);
    return;
  }
  createTemporary(opening);
}

void OutputFile::createTemporary(const Opening&) {
  const std::string stem = hiddenStem(target_.final_path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = stem + names_.next();
    // Writing shared, so that a writer that opens it by name (FFmpeg's, for --record) can open
    // it beside this handle; deleting not, so that no other run's sweep for leftovers takes it.
    HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      throw std::runtime_error(errorText(lastError()));
    }
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd_ < 0) {
      ::CloseHandle(handle);
      ::DeleteFileW(wide(path).c_str());
      fail(errno);
    }
    temp_path_ = path;
    return;
  }
  throw std::runtime_error(errorText("no free temporary name beside it"));
}

OutputFile::~OutputFile() {
  closeDescriptor();
  if (!committed_ && !temp_path_.empty()) ::DeleteFileW(wide(temp_path_).c_str());
}

void OutputFile::closeDescriptor() {
  if (stream_) {
    stream_.reset();  // closes fd_ too
  } else if (fd_ >= 0 && !target_.streamed()) {
    ::_close(fd_);
  }
  fd_ = -1;
}

std::FILE* OutputFile::stream() {
  if (!stream_) {
    stream_.reset(::_fdopen(fd_, "wb"));
    if (!stream_) fail(errno);
  }
  return stream_.get();
}

std::string OutputFile::writerUrl() const {
  return target_.streamed() ? "pipe:" + std::to_string(fd_) : temp_path_;
}

std::string OutputFile::errorText(const std::string& why) const {
  return "cannot write " + target_.shown + ": " + why;
}

void OutputFile::fail(int error_number) const {
  throw std::runtime_error(errorText(std::strerror(error_number)));
}

void OutputFile::finishWriting(Finish how) {
  if (stream_ && std::fflush(stream_.get()) != 0) fail(errno);
  if (target_.streamed()) {
    finished_ = true;
    return;
  }
  // To the disk before it may take the final name.
  if (how == Finish::single && !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_))))
    throw std::runtime_error(errorText(lastError()));
  if (stream_) {
    const int closed = std::fclose(stream_.release());
    fd_ = -1;
    if (closed != 0) fail(errno);
  } else if (::_close(fd_) != 0) {
    fd_ = -1;
    fail(errno);
  }
  fd_ = -1;
  finished_ = true;
  single_ = how == Finish::single;
}

void OutputFile::prepareCommit() {
  if (target_.streamed()) return;
  const DWORD attributes = attributesOf(target_.final_path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw std::runtime_error(errorText("a folder has taken its name"));
}

void OutputFile::commit() {
  if (target_.streamed()) return;
  const std::wstring final_name = wide(target_.final_path);
  if (attributesOf(target_.final_path) != INVALID_FILE_ATTRIBUTES) {
    // The old file is kept aside under a hidden name until the run's every output has landed.
    backup_path_ = hiddenStem(target_.final_path) + names_.next();
    if (!::ReplaceFileW(final_name.c_str(), wide(temp_path_).c_str(), wide(backup_path_).c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      backup_path_.clear();
      throw std::runtime_error(errorText(lastError()));
    }
  } else if (!::MoveFileExW(wide(temp_path_).c_str(), final_name.c_str(), MOVEFILE_WRITE_THROUGH)) {
    throw std::runtime_error(errorText(lastError()));
  }
  committed_ = true;
}

void OutputFile::withdraw() noexcept {
  if (!committed_ || target_.streamed()) return;
  const std::wstring final_name = wide(target_.final_path);
  if (!backup_path_.empty()) {
    ::MoveFileExW(wide(backup_path_).c_str(), final_name.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    backup_path_.clear();
  } else {
    ::DeleteFileW(final_name.c_str());
  }
  committed_ = false;
  temp_path_.clear();
}

std::string OutputFile::settle() noexcept {
  std::string warning;
  if (!backup_path_.empty() && !::DeleteFileW(wide(backup_path_).c_str())) {
    // The new file is in place; the old one stays under its marked hidden name, which the next
    // run's look for leftovers beside this output removes.
    try {
      warning = "the old " + target_.shown + " could not be removed (" + lastError() +
                "): it is left beside it as " + quotedName(nameOf(backup_path_)) +
                ", which the next run writing there removes";
    } catch (const std::bad_alloc&) {
      warning = "an old output could not be removed";
    }
  }
  backup_path_.clear();
  return warning;
}

bool OutputFile::commitUnlessTaken(const std::string& final_path) {
  if (!::MoveFileExW(wide(temp_path_).c_str(), wide(final_path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    if (::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS)
      return false;
    throw std::runtime_error(errorText(lastError()));
  }
  committed_ = true;
  return true;
}

}  // namespace zkv
