#include "host/capture/trace_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/capture/temp_file.h"

namespace zkv {

TraceWriter::TraceWriter(const std::string& final_path)
    : final_path_(final_path), temp_path_(temporaryNameFor(final_path)) {
  file_.reset(std::fopen(temp_path_.c_str(), "wb"));
  if (!file_) throw std::runtime_error("cannot write " + final_path_ + ": " + std::strerror(errno));
}

TraceWriter::~TraceWriter() {
  file_.reset();
  if (!finished_) std::remove(temp_path_.c_str());
}

void TraceWriter::fail() {
  throw std::runtime_error("cannot write " + final_path_ + ": " + std::strerror(errno));
}

void TraceWriter::write(const TraceEvent& event) {
  const std::string line = traceLine(event) + '\n';
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) fail();
}

void TraceWriter::finish() {
  if (std::fflush(file_.get()) != 0) fail();
  if (std::fclose(file_.release()) != 0) fail();
  renameInto(temp_path_, final_path_);
  finished_ = true;
}

}  // namespace zkv
