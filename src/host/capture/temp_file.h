// Outputs are written under a temporary name beside the final one and renamed when complete,
// so that a failed or killed run leaves nothing under the final name.
#pragma once

#include <string>

namespace zkv {

// "dir/name.part-PID.ext" for "dir/name.ext": beside the final file, same extension.
std::string temporaryNameFor(const std::string& final_path);
// Renames; throws std::runtime_error with one line on failure.
void renameInto(const std::string& temp_path, const std::string& final_path);

}  // namespace zkv
