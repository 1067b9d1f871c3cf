// SPDX-License-Identifier: GPL-2.0-or-later
// Every file a run writes goes through one type: the trace, the WAV, the video, each PNG frame
// and each screenshot. A regular file (or a new one) is written under a short hidden temporary
// name beside it, `.NAME-XXXXXX`, and renamed over it only when the whole run has finished; a
// symlink is followed, so that its target is replaced and the link stays a link. A character
// device or a FIFO is written directly, and `-` is standard output: those streams are not all or
// nothing, since what was sent cannot be taken back.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zkv {

// What a name given for an output is, decided before anything is created.
struct OutputTarget {
  enum class Kind {
    replaced,  // a regular file or a new one: a temporary file, renamed over it at the end
    device,    // a character device (/dev/null, a terminal): written directly
    fifo,      // a FIFO or a socket: written directly, and it cannot seek
    standard_output,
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

  bool streamed() const { return kind != Kind::replaced; }
};

// Classifies path for an output named by option ("--wav"); "-" is standard output when
// allow_standard_output. Throws OutputError with one line for a folder, a block device, a
// missing folder, and a file that cannot be created or replaced there (a read-only filesystem,
// an immutable file or folder, no permission). Creates nothing. Called by the run's output plan.
OutputTarget decideOutputTarget(const std::string& path, const std::string& option,
                                bool allow_standard_output);

// A new file `name` in folder `dir`, which the caller has checked (the frames folder, the
// screenshot folder): no look at the filesystem. Called for each frame and screenshot.
OutputTarget newFileTarget(const std::string& dir, const std::string& name);

class OutputFile {
 public:
  // Creates the temporary file, or opens the device, FIFO or standard output (waiting for a
  // FIFO's reader). Throws std::runtime_error with one line naming target.shown.
  explicit OutputFile(OutputTarget target);
  // Closes what is open and removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const OutputTarget& target() const { return target_; }
  // The open descriptor, for libsndfile; -1 once finished.
  int descriptor() const { return fd_; }
  // The descriptor as a stdio stream (made on first use; the file owns it), for the trace and
  // libpng.
  std::FILE* stream();
  // Where a writer that opens by name (FFmpeg) writes: the temporary file's path, or
  // "pipe:N" on the open descriptor for a device, FIFO or standard output.
  std::string writerUrl() const;
  // The temporary path while there is one (empty for streams).
  const std::string& temporaryPath() const { return temp_path_; }

  // "cannot write NAME: why" as the error all writers throw.
  std::string errorText(const std::string& why) const;
  [[noreturn]] void fail(int error_number) const;

  // Flushes, writes to the disk when sync (a regular file; frames leave it to one sync of
  // their folder) and closes. The file keeps its
  // temporary name. Throws std::runtime_error on failure. Called by each writer's finish.
  void finishWriting(bool sync = true);
  // Gives the finished file its final name (nothing for a stream). Throws std::runtime_error.
  // Called by RunOutputs once every output has finished writing.
  void commit();
  // Gives the finished file the name final_path unless a file of that name exists; false if
  // one does. Called for screenshots, which never replace a file.
  bool commitUnlessTaken(const std::string& final_path);
  // After commit(): removes the file again if it is new, for a run that fails after it was
  // committed. A file that replaced another stays.
  void withdraw();

 private:
  void closeAll();

  OutputTarget target_;
  std::string temp_path_;
  std::string committed_path_;
  int fd_ = -1;
  struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, StreamCloser> stream_;
  bool committed_ = false;
};

}  // namespace zkv
