// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/video/video_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/cli/exit_errors.h"

namespace zkv {

namespace fs = std::filesystem;

namespace {

struct ModuleCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// A recording and the module its code lives in; the module is closed only after the recording.
class LoadedVideo final : public VideoSink {
 public:
  LoadedVideo(ModuleHandle module, std::unique_ptr<VideoSink> sink)
      : module_(std::move(module)), sink_(std::move(sink)) {}
  ~LoadedVideo() override { sink_.reset(); }
  void addFrame(const std::uint8_t* pixels) override { sink_->addFrame(pixels); }
  void addSamples(const std::int16_t* samples, std::size_t count) override {
    sink_->addSamples(samples, count);
  }
  void finish() override { sink_->finish(); }

 private:
  ModuleHandle module_;
  std::unique_ptr<VideoSink> sink_;
};

// Installed: bin/../lib/zuklombvrant/; in the build tree: lib/zuklombvrant/ beside the program.
std::vector<fs::path> moduleCandidates() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path dir = program.parent_path();
  return {dir / ZKV_MODULE_DIR_FROM_BIN / video_module_file,
          dir / "lib" / "zuklombvrant" / video_module_file};
}

}  // namespace

std::unique_ptr<VideoSink> openVideo(const VideoRequest& request) {
  // Debian's packages put the module into a package of its own, so that playing never pulls in
  // FFmpeg's libraries; a missing module names the package to install.
  std::string why = "it is not installed: install the zuklombvrant-video package";
  for (const fs::path& candidate : moduleCandidates()) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    ModuleHandle module(::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!module) {
      const char* error = ::dlerror();
      why = error != nullptr ? error : "it cannot be loaded";
      continue;
    }
    const auto* api =
        static_cast<const VideoModuleApi*>(::dlsym(module.get(), video_module_symbol));
    if (api == nullptr || api->abi_version != video_module_abi) {
      why = candidate.string() + " is from another build";
      continue;
    }
    try {
      return std::make_unique<LoadedVideo>(std::move(module), api->open(request));
    } catch (const std::runtime_error& e) {
      throw OutputError(e.what());
    }
  }
  throw OutputError("--record: cannot load the video module (" + why + ")");
}

}  // namespace zkv
