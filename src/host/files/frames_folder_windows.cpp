// SPDX-License-Identifier: GPL-2.0-or-later
// The --frames folder on Windows, all or nothing: the frames are written under their final
// names into the hidden staging folder, each straight to the disk (FILE_FLAG_WRITE_THROUGH, as
// Windows flushes no folder at once). A new frames folder is the staging folder renamed when
// the run has finished (MoveFileExW, which never replaces); into an empty folder that is there,
// which no rename can replace on Windows, the frames are staged inside and moved up at the end.
// The run holds the staging folder open without sharing its deletion, so a second run into the
// same folder cannot clear it away; a killed run's staging folder is cleared by the next.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/base/quoted.h"
#include "host/files/frames_folder.h"
#include "host/files/wide_names.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

std::string lastError() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

// What a killed run left: its frames, then the folder.
void removeFolderOfFrames(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) ::DeleteFileW(entry.path().c_str());
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace

int FramesFolder::flushFileSystem(int) {
  return 0;
}

// The staging folder goes with its frames (removeFolderOfFrames); no descriptor names it here.
int FramesFolder::removeFolder(int, const char*) {
  return 0;
}

FramesFolder::FramesFolder(const FramesTarget& target, Flush flush, RemoveFolder remove_folder)
    : target_(target), flush_(flush), remove_folder_(remove_folder) {
  const fs::path canonical = pathOf(target_.canonical);
  target_.staged_inside = target_.exists;
  const fs::path parent = target_.exists ? canonical : canonical.parent_path();
  const fs::path staging = parent / pathOf(stagingName(utf8(canonical.filename())));
  parent_ = utf8(parent);
  staging_ = utf8(staging);
  if (::GetFileAttributesW(staging.c_str()) != INVALID_FILE_ATTRIBUTES)
    removeFolderOfFrames(staging);
  if (!::CreateDirectoryW(staging.c_str(), nullptr))
    throw std::runtime_error("cannot create " + target_.shown + ": " + lastError());
  made_ = true;
  claim();
}

void FramesFolder::claim() {
  // Open as a folder, sharing reads and writes but not deletion, for the length of the run.
  HANDLE handle = ::CreateFileW(pathOf(staging_).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE)
    staging_fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
}

int FramesFolder::removeStagingAs(const std::string&) const {
  return 0;
}

FramesFolder::~FramesFolder() {
  if (staging_fd_ >= 0) ::_close(staging_fd_);
  if (!committed_ && made_) removeFolderOfFrames(pathOf(staging_));
}

void FramesFolder::write(std::uint64_t frame, const std::vector<std::uint8_t>& png) {
  const std::string name = frameFileName(frame);
  const fs::path path = pathOf(staging_) / name;
  auto failed = [&] {
    throw std::runtime_error("cannot write " + quotedName(utf8(pathOf(target_.path) / name)) +
                             ": " + lastError());
  };
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) failed();
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
      written == png.size();
  ::CloseHandle(file);
  if (!ok) failed();
}

void FramesFolder::finishWriting() {}

void FramesFolder::prepareCommit() {
  const DWORD attributes = ::GetFileAttributesW(pathOf(target_.canonical).c_str());
  const bool there =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (target_.exists != there)
    throw std::runtime_error("cannot write " + target_.shown +
                             (target_.exists ? ": it is no longer there" : ": it exists now"));
}

void FramesFolder::commit() {
  // Let go of the staging folder, so that it can be renamed.
  if (staging_fd_ >= 0) ::_close(staging_fd_);
  staging_fd_ = -1;
  const fs::path staging = pathOf(staging_);
  const fs::path canonical = pathOf(target_.canonical);
  if (!target_.staged_inside) {
    if (!::MoveFileExW(staging.c_str(), canonical.c_str(), MOVEFILE_WRITE_THROUGH))
      throw std::runtime_error("cannot write " + target_.shown + ": " + lastError());
    committed_ = true;
    return;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(staging, ec)) {
    const fs::path up = canonical / entry.path().filename();
    // No frame of another run or user is replaced.
    if (!::MoveFileExW(entry.path().c_str(), up.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const std::string why = lastError();
      committed_ = true;
      withdraw();
      throw std::runtime_error("cannot write " + target_.shown + ": " + why);
    }
    moved_.push_back(std::stoull(entry.path().filename().string()));
  }
  ::RemoveDirectoryW(staging.c_str());
  committed_ = true;
}

void FramesFolder::withdraw() noexcept {
  if (!committed_) return;
  committed_ = false;
  const fs::path canonical = pathOf(target_.canonical);
  if (!target_.staged_inside) {
    // The staging folder took the final name: it goes with its frames.
    removeFolderOfFrames(canonical);
    made_ = false;
    return;
  }
  for (const std::uint64_t frame : moved_)
    ::DeleteFileW((canonical / frameFileName(frame)).c_str());
  moved_.clear();
  removeFolderOfFrames(pathOf(staging_));
  made_ = false;
}

}  // namespace zkv
