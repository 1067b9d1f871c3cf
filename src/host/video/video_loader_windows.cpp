// SPDX-License-Identifier: GPL-2.0-or-later
// Finds the video module, zuklombvrant-video.dll, in the program's own folder and nowhere else:
// never the current folder or PATH, where anyone could have put a DLL of that name. FFmpeg,
// x264 and libwebp are linked into it, so what it needs beyond itself is Windows' own.
#include <windows.h>

#include <bit>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/base/exit_errors.h"
#include "host/video/video_loader.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* module_file = L"zuklombvrant-video.dll";

// The program's own path; the buffer grows until the whole of a long path fits.
fs::path programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Why Windows would not load it, as one line: the standard library's words, which have none
// for a file that is not a whole DLL.
std::string lastError() {
  const DWORD error = ::GetLastError();
  if (error == ERROR_BAD_EXE_FORMAT)
    return "it is damaged or not a 64-bit Windows DLL: unpack it from the zip again";
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

void VideoModule::Closer::operator()(void* handle) const {
  ::FreeLibrary(static_cast<HMODULE>(handle));
}

VideoModule loadVideoModule() {
  const fs::path program = programPath();
  if (program.empty())
    throw OutputError(
        "--record: cannot load the video module (the program's own folder is "
        "unknown: " +
        lastError() + ")");
  const fs::path candidate = program.parent_path() / module_file;
  std::error_code ec;
  if (!fs::exists(candidate, ec))
    throw OutputError("--record: cannot load the video module (" + shown(candidate.filename()) +
                      " is not beside " + shown(program.filename()) +
                      ": unpack the whole zip into one folder)");
  // The DLL by its full path; what it needs, from its own folder and System32 only.
  VideoModule module{std::unique_ptr<void, VideoModule::Closer>(::LoadLibraryExW(
                         candidate.c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)),
                     nullptr};
  if (!module.handle)
    throw OutputError("--record: cannot load the video module (" + shown(candidate) + ": " +
                      lastError() + ")");
  const FARPROC entry =
      ::GetProcAddress(static_cast<HMODULE>(module.handle.get()), video_module_symbol);
  // The entry point is the address of the module's table, exported as data.
  module.api = static_cast<const VideoModuleApi*>(std::bit_cast<void*>(entry));
  if (module.api == nullptr || module.api->abi_version != video_module_abi)
    throw OutputError("--record: cannot load the video module (" + shown(candidate) +
                      " is from another build)");
  return module;
}

}  // namespace zkv
