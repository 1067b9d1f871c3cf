/*
 * Turns trace events into JSON, one object to a line, and gathers them in a temporary file that
 * renameInto moves to the final path only in finish(). Until that has succeeded, the destructor
 * deletes the temporary, so a run that is abandoned or fails leaves no half-written trace behind.
 * No write() may follow finish(), which gives up the file handle.
 */
#include "host/trace_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/temp_file.h"

namespace zkv {

namespace {

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string traceLine(const TraceEvent& event) {
  std::string line = "{\"event\":";
  appendJsonString(line, event.event);
  line += ",\"cycle\":" + std::to_string(event.cycle);
  for (const TraceField& field : event.fields) {
    line += ',';
    appendJsonString(line, field.name);
    line += ':';
    if (const auto* number = std::get_if<std::int64_t>(&field.value)) {
      line += std::to_string(*number);
    } else if (const auto* flag = std::get_if<bool>(&field.value)) {
      line += *flag ? "true" : "false";
    } else {
      appendJsonString(line, std::get<std::string>(field.value));
    }
  }
  line += '}';
  return line;
}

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
  // release() because fclose ends the stream even when it fails, and the destructor must not close
  // it again.
  if (std::fclose(file_.release()) != 0) fail();
  renameInto(temp_path_, final_path_);
  // Set last, so that a throw from any step above still has the destructor remove the temporary.
  finished_ = true;
}

}  // namespace zkv
