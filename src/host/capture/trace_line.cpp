// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/trace_line.h"

#include <cstdio>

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
      // The escape takes six characters and a NUL, so eight are enough.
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
    // The cycle is already in the line, so every field, the first included, needs a comma before
    // it.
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

}  // namespace zkv
