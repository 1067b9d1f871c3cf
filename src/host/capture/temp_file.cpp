/*
 * Names a temporary file in the final file's own folder, then moves it into place with one rename.
 */
#include "host/capture/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zkv {

std::string temporaryNameFor(const std::string& final_path) {
  // In process 4321, out/run.wav gives out/run.part-4321.wav; repeated calls give the same name.
  const std::filesystem::path path(final_path);
  std::filesystem::path temp = path;
  temp.replace_filename(path.stem().string() + ".part-" + std::to_string(::getpid()) +
                        path.extension().string());
  return temp.string();
}

void renameInto(const std::string& temp_path, const std::string& final_path) {
  // Replaces an existing file; on failure the temporary one is left behind.
  if (std::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    throw std::runtime_error("cannot write " + final_path + ": " + std::strerror(errno));
  }
}

}  // namespace zkv
