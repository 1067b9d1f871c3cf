// SPDX-License-Identifier: GPL-2.0-or-later
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "host/terminal/terminal_process.h"

namespace zkv {

namespace {
// Whether a name is one of the console's devices, which Windows opens in any folder and with any
// extension: CON, CONOUT$, CONIN$ (any case, as "con.txt" or "folder\con").
bool namesConsole(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ')) name.remove_suffix(1);
  const auto is = [&](std::string_view device) {
    if (name.size() != device.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      const char c =
          name[k] >= 'a' && name[k] <= 'z' ? static_cast<char>(name[k] - 'a' + 'A') : name[k];
      if (c != device[k]) return false;
    }
    return true;
  };
  return is("CON") || is("CONOUT$") || is("CONIN$");
}
}  // namespace

bool writesToTerminal(const std::string& path) {
  if (path.empty()) return false;
  return path == "-" || namesConsole(path);
}

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

char** processEnvironment() {
  return _environ;
}

}  // namespace zkv
