// SPDX-License-Identifier: GPL-2.0-or-later
// The --frames folder, all or nothing: every frame is written under its final name into one
// hidden staging folder, `.NAME.zkv-unfinished-XXXXXX`, and only when the whole run has finished is
// that folder flushed once and renamed onto the frames folder (a new one, or an empty one, which
// the rename replaces in one step). Where the frames folder cannot be replaced (its parent takes no
// new names, it is a mount point or the current folder) the staging folder is made inside it
// and its frames are moved up at the end. The staging folder's name is the frames folder's own,
// so it is also the claim: a second run writing into the same folder finds it locked and stops,
// and a run that was killed leaves it unlocked, to be cleared by the next.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/files/prepared_output.h"

namespace zkv {

// The --frames folder as checked before the run.
struct FramesTarget {
  std::string path;       // as given
  std::string shown;      // as in messages
  std::string canonical;  // the folder's absolute path, symlinks resolved
  bool exists = false;
  // Where the frames are staged: beside the folder (renamed onto it at the end) or inside it.
  bool staged_inside = false;
  mode_t mode = 0;  // exists: the folder's permissions, kept by the folder that replaces it
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  dev_t device = 0;  // exists: the folder itself, which must still be there as the frames come
  ino_t inode = 0;
};

// The hidden name of the staging folder for a frames folder named `name`:
// `.NAME.zkv-unfinished-XXXXXX` with
// NAME cut to a few bytes and XXXXXX a digest of the whole name, so that every run into the same
// folder picks the same one. Called by the frames folder's checks and by FramesFolder.
std::string stagingName(const std::string& name);

// NNNNNN.png, the file of frame `frame`.
std::string frameFileName(std::uint64_t frame);

class FramesFolder final : public PreparedOutput {
 public:
  // Flushes everything written through dir_fd to the disk; 0 or an errno value. The default is
  // one syncfs of the folder's filesystem.
  using Flush = int (*)(int dir_fd);
  static int flushFileSystem(int dir_fd);
  // Removes the empty folder `name` in dir_fd; 0 or -1 with errno (a test makes it fail).
  using RemoveFolder = int (*)(int dir_fd, const char* name);
  static int removeFolder(int dir_fd, const char* name);

  // Claims the staging folder (making it, or clearing what a killed run left in it) and holds
  // it until the run ends. Throws std::runtime_error with one line naming target.shown when it
  // cannot be made or another run holds it. Called when a run opens its outputs.
  explicit FramesFolder(const FramesTarget& target, Flush flush = flushFileSystem,
                        RemoveFolder remove_folder = removeFolder);
  // Unless committed: removes the staging folder and every frame in it.
  ~FramesFolder() override;
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;

  // Writes frame `frame` (its PNG bytes) into the staging folder, replacing an earlier write of
  // the same frame. Throws std::runtime_error naming the frame's final name, or the frames
  // folder if it has gone (been removed or replaced) since the run began. Any thread.
  void write(std::uint64_t frame, const std::vector<std::uint8_t>& png);
  // Flushes every frame to the disk. Throws std::runtime_error if the flush fails. Called once
  // as the run finishes its outputs.
  void finishWriting();
  // Looks at the frames folder once more: still there and empty (or still not there), so that
  // the rename can go. Throws std::runtime_error; nothing has moved.
  void prepareCommit() override;
  // Gives the frames their final place: the staging folder renamed onto the frames folder, or
  // its frames moved up into it. Throws std::runtime_error, the frames folder as it was.
  void commit() override;
  // After commit(): takes the frames out again (and the folder, if the run made it), for a run
  // whose later output failed to commit.
  void withdraw() noexcept override;
  // The empty folder the staging folder replaced is gone already; staged inside, the staging
  // folder that would not go after its frames moved up is said.
  std::string settle() noexcept override { return std::move(leftover_); }

 private:
  void claim();
  void clearLeftovers();
  bool targetAsPlanned() const;
  bool targetStillThere() const;
  void removeFrames(int dir_fd);
  // 0, or the errno of a removal that failed.
  int removeStagingAs(const std::string& name) const;
  void moveFramesUp();
  std::string cannotMake() const;
  [[noreturn]] void fail(const std::string& what, int error_number) const;

  FramesTarget target_;
  Flush flush_;
  RemoveFolder remove_folder_;
  std::string leftover_;  // a line for settle() about a staging folder left inside
  std::string parent_;    // the folder the staging folder lies in
  std::string staging_;   // its full path
  int parent_fd_ = -1;
  int staging_fd_ = -1;  // open and locked for the whole run
  bool made_ = false;    // the staging folder was made by this run, not a killed run's
  // Staged inside: the frames moved up so far, so that a failure can take back exactly those.
  std::vector<std::uint64_t> moved_;
  bool committed_ = false;
};

}  // namespace zkv
