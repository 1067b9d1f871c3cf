// SPDX-License-Identifier: GPL-2.0-or-later
// Every file a run writes goes through one type: the trace, the WAV, the video, each PNG frame
// and each screenshot. A regular file (or a new one) is written beside it as a file without a
// name where the filesystem has them (O_TMPFILE), else under a hidden temporary name,
// `.NAME.zkv-unfinished-XXXXXX`; finished, it takes that hidden name, and it is renamed over the
// final one only when the whole run has finished, the old file kept aside until every output has
// landed. A symlink is followed, so that its target is replaced and the link stays a link. A
// character device or a FIFO is written directly, and `-` is standard output, as are names of the
// program's own open descriptors (/dev/stdout, /dev/fd/N): those streams are not all or nothing,
// since what was sent cannot be taken back.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/files/prepared_output.h"
#include "host/files/temporary_names.h"

namespace zkv {

// What a name given for an output is, decided before anything is created.
struct OutputTarget {
  enum class Kind {
    replaced,    // a regular file or a new one: a temporary file, renamed over it at the end
    device,      // a character device (/dev/null, a terminal): written directly
    fifo,        // a FIFO or a socket: written directly, and it cannot seek
    descriptor,  // `-`, /dev/stdout, /dev/fd/N: the descriptor already open, written into
  };
  Kind kind = Kind::replaced;
  std::string given;          // as on the command line
  std::string shown;          // as in messages: quoted, unprintable bytes escaped
  std::string final_path;     // replaced: the file renamed over (a symlink's target), else given
  bool exists = false;        // replaced: final_path exists now
  bool has_identity = false;  // the fields below are known (the file exists)
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::uint32_t owner = 0;  // replaced and existing: the new file takes the old one's owner,
  std::uint32_t group = 0;  // group and permissions where the program may give them
  dev_t folder_device = 0;  // replaced: the folder the file lands in, through whatever path
  ino_t folder_inode = 0;   // (a bind mount, a link to a folder) it was named
  int descriptor = -1;      // descriptor: the open descriptor (1 for standard output)
  bool appends = false;     // descriptor: opened for append, so every write lands at its end

  bool streamed() const { return kind != Kind::replaced; }
};

// Classifies path for an output named by option ("--wav"); "-" is standard output when
// allow_standard_output. Throws OutputError with one line for a folder, a block device, a
// missing folder, a descriptor that is not open for writing, and a file that cannot be created
// or replaced there (a read-only filesystem, an immutable file or folder, no permission).
// Creates nothing. Called by the run's output plan.
OutputTarget decideOutputTarget(const std::string& path, const std::string& option,
                                bool allow_standard_output);

// True for a character device, which takes any number of writers. Called by the output plan.
bool takesManyWriters(const OutputTarget& target);

// True for a FIFO, or a descriptor open on a pipe or a socket. Called by the output plan.
bool cannotSeek(const OutputTarget& target);

// The path a chain of symlinks ends at (which may not exist yet: the file or folder to make);
// nullopt for too many links. Called for outputs and the frames folder.
std::optional<std::string> followLinks(std::string path);

// "marked immutable" or "marked append-only" when path (a folder when folder) carries one of
// those marks, which stop even root from renaming over it or into it; else null. Called by the
// output checks.
const char* protectionMark(const std::string& path, bool folder);

// True when the folder dir finds a name whatever its letters' case (vfat, exFAT, a casefolded
// ext4 folder), so that A.wav and a.wav are one file there. Learnt by creating a hidden probe
// file and looking it up in the other case; false when that cannot be done. Called by the
// output plan for two new outputs in one folder whose names differ only in case.
bool foldsNameCase(const std::string& dir);

// Gives the file or folder open as to_fd the extended attributes of the one open as from_fd:
// its ACLs (access and, for a folder, default) and user attributes, as `cp -a` carries them;
// those this user may not set, or the filesystem does not hold, are passed over. Called when a
// new file or frames folder takes an old one's place.
void carryAttributesOver(int from_fd, int to_fd);

// A new file `name` in folder `dir`, which the caller has checked (the frames folder, the
// screenshot folder): no look at the filesystem. Called for each frame and screenshot.
OutputTarget newFileTarget(const std::string& dir, const std::string& name);

// Removes what an earlier run that was killed left beside target: hidden temporary files
// `.NAME.zkv-unfinished-XXXXXX` of the same name, owned by this user, that no running program
// holds: the marker in the name is what says this program made them. Called by
// the run's outputs for each file before opening it.
void removeLeftoverTemporaries(const OutputTarget& target);

class OutputFile final : public PreparedOutput {
 public:
  enum class Temporary {
    unnamed_where_possible,  // O_TMPFILE, named only when finished
    named,                   // a hidden name from the start (filesystems without O_TMPFILE)
  };
  struct Opening {
    Temporary temporary = Temporary::unnamed_where_possible;
    // While a FIFO waits for its reader, this is asked every few milliseconds: true ends the
    // wait (a stop signal), and the constructor throws StoppedError.
    bool (*stop_waiting)() = nullptr;
    // A named temporary file is locked while it is open, so that another run's look for
    // leftovers beside the same output passes it by; frames, which no such look concerns,
    // spare the calls.
    bool claim = true;
    // How the old file kept aside goes once every output has landed (a test makes it fail).
    int (*remove_old)(const char* path) = ::unlink;
  };
  enum class Finish {
    single,       // written to the disk here; kept open, and so claimed, until committed
    one_of_many,  // a frame: the caller flushes many at once; it takes its hidden name and closes
  };

  // Creates the temporary file (temporary names drawn from names, which outlives the file), or
  // opens the device, FIFO or descriptor (waiting for a FIFO's reader). Throws
  // std::runtime_error with one line naming target.shown.
  OutputFile(OutputTarget target, TemporaryNames& names, Opening opening);
  OutputFile(OutputTarget target, TemporaryNames& names)
      : OutputFile(std::move(target), names, Opening{}) {}
  // Closes what is open and removes the temporary file unless it was committed.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const OutputTarget& target() const { return target_; }
  // The open descriptor, for the WAV writer; -1 once finished.
  int descriptor() const { return finished_ ? -1 : fd_; }
  // The descriptor as a stdio stream (made on first use; the file owns it), for the trace and
  // libpng.
  std::FILE* stream();
  // Where a writer that opens by name (FFmpeg) writes: the temporary file's path (an unnamed
  // one through /proc/self/fd), or "pipe:N" on the open descriptor for a stream.
  std::string writerUrl() const;
  // The hidden temporary path while there is one (empty for streams and unnamed files).
  const std::string& temporaryPath() const { return temp_path_; }

  // "cannot write NAME: why" as the error all writers throw.
  std::string errorText(const std::string& why) const;
  [[noreturn]] void fail(int error_number) const;

  // Flushes and closes what the writer wrote through, checking each step; a regular file
  // written as single is written to the disk (as is a regular file behind a descriptor).
  // Throws std::runtime_error on failure. Called by each writer's finish.
  void finishWriting(Finish how = Finish::single);

  // PreparedOutput, called by RunOutputs once every output has finished writing. Nothing to do
  // for a stream.
  void prepareCommit() override;
  void commit() override;
  void withdraw() noexcept override;
  std::string settle() noexcept override;

  // Gives the finished file the name final_path unless a file of that name exists; false if
  // one does. Called for screenshots, which never replace a file.
  bool commitUnlessTaken(const std::string& final_path);

 private:
  void createTemporary(const Opening& opening);
  void openFifo(bool (*stop_waiting)());
  void keepOldOwnerAndMode();
  void giveHiddenName();
  void replaceKeepingAside();
  void claimOldFile();
  bool exchangeWithOldFile();
  void keepClaimOn(const std::string& path);
  void releaseOldFile();
  void closeDescriptor();

  OutputTarget target_;
  TemporaryNames& names_;
  std::string temp_path_;    // the hidden name, once the file has one
  std::string backup_path_;  // after commit: the old file, kept aside under a hidden name
  int fd_ = -1;
  int old_fd_ = -1;  // the old file, locked from before it is swapped aside until it settles
  int (*remove_old_)(const char* path);
  bool unnamed_ = false;  // O_TMPFILE: no name until giveHiddenName
  dev_t file_device_ = 0;
  ino_t file_inode_ = 0;
  struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, StreamCloser> stream_;
  bool finished_ = false;
  bool single_ = false;  // finished as a single file, which flushes its folder at the commit
  bool committed_ = false;
};

}  // namespace zkv
