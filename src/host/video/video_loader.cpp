// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/video_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/base/exit_errors.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

// Installed: <libdir>/zuklombvrant/ as seen from the program's folder (bin/ or games/); in the
// build tree (a CMakeCache.txt beside the program): lib/zuklombvrant/ beside it too. An installed
// program never looks into a folder of its own that only a build tree has.
std::vector<fs::path> moduleCandidates() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path dir = program.parent_path();
  std::vector<fs::path> candidates{dir / ZKV_MODULE_DIR_FROM_BIN / video_module_file};
  if (fs::exists(dir / "CMakeCache.txt", ec))
    candidates.push_back(dir / "lib" / "zuklombvrant" / video_module_file);
  return candidates;
}

// What is wrong with the module's file, if anything the loader would not see itself: a file
// cut short is mapped past its end, and the first touch there kills the program (SIGBUS), so
// its headers and every segment they load must lie within it.
std::optional<std::string> damageOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path.string() + ": " + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::string cut_short = path.string() + " is cut short";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path.string() + ": " + std::strerror(errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) header{};
  if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return cut_short;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return path.string() + " is not a shared library";
  auto within = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t each) {
    return offset <= size && count * each <= size - offset;
  };
  if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
      !within(header.e_phoff, header.e_phnum, header.e_phentsize) ||
      !within(header.e_shoff, header.e_shnum, header.e_shentsize))
    return cut_short;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (::pread(fd, &segment, sizeof segment,
                static_cast<off_t>(header.e_phoff + i * sizeof segment)) !=
        static_cast<ssize_t>(sizeof segment))
      return cut_short;
    if (segment.p_type == PT_LOAD && !within(segment.p_offset, 1, segment.p_filesz))
      return cut_short;
  }
  return std::nullopt;
}

}  // namespace

void VideoModule::Closer::operator()(void* handle) const {
  ::dlclose(handle);
}

VideoModule loadVideoModule() {
  // Debian's packages put the module into a package of its own, so that playing never pulls in
  // FFmpeg's libraries; a missing module names the package to install.
  std::string why = "it is not installed: install the zuklombvrant-video package";
  for (const fs::path& candidate : moduleCandidates()) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    if (const auto damage = damageOf(candidate)) {
      why = *damage;
      continue;
    }
    VideoModule module{std::unique_ptr<void, VideoModule::Closer>(
                           ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)),
                       nullptr};
    if (!module.handle) {
      const char* error = ::dlerror();
      why = error != nullptr ? error : "it cannot be loaded";
      continue;
    }
    module.api =
        static_cast<const VideoModuleApi*>(::dlsym(module.handle.get(), video_module_symbol));
    if (module.api == nullptr || module.api->abi_version != video_module_abi) {
      why = candidate.string() + " is from another build";
      continue;
    }
    return module;
  }
  throw OutputError("--record: cannot load the video module (" + why + ")");
}

}  // namespace zkv
