// --trace FILE: one JSON object per line, in cycle order.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/capture/trace_line.h"
#include "machine/trace_event.h"

namespace zkv {

class TraceWriter {
 public:
  // Opens a temporary file beside final_path. Throws std::runtime_error with one line.
  explicit TraceWriter(const std::string& final_path);
  ~TraceWriter();  // removes the temporary file unless finish() succeeded
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void write(const TraceEvent& event);
  // Flushes, closes and gives the file its final name.
  void finish();

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void fail();
  std::string final_path_;
  std::string temp_path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool finished_ = false;
};

}  // namespace zkv
