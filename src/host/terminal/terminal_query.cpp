// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/terminal/terminal_query.h"

#include <cstdlib>
#include <vector>

namespace zkv {

namespace {

// A query for a 1x1 RGB image that is never shown: a terminal with kitty's protocol answers
// "\e_Gi=31;OK\e\\", any other ignores it (APC strings are skipped by the standard parser).
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view cell_size_query = "\x1b[16t";
constexpr std::string_view attributes_query = "\x1b[c";

// The numbers of "P1;P2;...".
std::vector<int> parameters(std::string_view text) {
  std::vector<int> values;
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    values.push_back(std::atoi(std::string(text.substr(0, end)).c_str()));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return values;
}

}  // namespace

std::string terminalQuery(bool kitty) {
  std::string query;
  if (kitty) query += kitty_query;
  query += cell_size_query;
  query += attributes_query;
  return query;
}

QueryReading readQueryAnswers(std::string_view bytes) {
  QueryReading reading;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view from = bytes.substr(at);
    if (from.starts_with("\x1b_G")) {
      // kitty's answer: "\e_Gi=31;OK\e\\" or "\e_Gi=31;ERROR...\e\\".
      const std::size_t end = from.find("\x1b\\");
      if (end == std::string_view::npos) break;
      const std::string_view body = from.substr(3, end - 3);
      if (body.starts_with("i=31;") && body.substr(5).starts_with("OK")) {
        reading.answers.kitty = true;
      }
      at += end + 2;
      continue;
    }
    if (from.starts_with("\x1b[")) {
      // A control sequence: parameters, then a final byte from '@' to '~'.
      std::size_t end = 2;
      while (end < from.size() && (from[end] < '@' || from[end] > '~')) ++end;
      if (end == from.size()) break;  // cut off: more to come
      const std::string_view body = from.substr(2, end - 2);
      const char final_byte = from[end];
      if (final_byte == 'c' && body.starts_with("?")) {
        // Primary Device Attributes: "\e[?62;4;...c", 4 for sixel graphics.
        reading.answers.answered = true;
        reading.complete = true;
        for (const int value : parameters(body.substr(1))) {
          if (value == 4) reading.answers.sixel = true;
        }
      } else if (final_byte == 't' && body.starts_with("6;")) {
        // The cell size: "\e[6;HEIGHT;WIDTHt".
        const std::vector<int> values = parameters(body);
        if (values.size() == 3 && values[1] > 0 && values[2] > 0) {
          reading.answers.cell_height_px = values[1];
          reading.answers.cell_width_px = values[2];
        }
      } else {
        reading.rest += from.substr(0, end + 1);  // a key's sequence
      }
      at += end + 1;
      continue;
    }
    reading.rest += bytes[at];
    ++at;
  }
  return reading;
}

}  // namespace zkv
