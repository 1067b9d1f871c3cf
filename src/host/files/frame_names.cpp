// SPDX-License-Identifier: GPL-2.0-or-later
// The names in and beside a frames folder, the same on every platform.
#include <cstdio>

#include "host/files/frames_folder.h"
#include "host/files/temporary_names.h"

namespace zkv {

namespace {
// As much of the frames folder's name as the staging name keeps: enough to tell whose it is,
// short enough that the staging name is legal whenever the folder's is.
constexpr std::size_t staging_prefix_bytes = 16;
}  // namespace

std::string stagingName(const std::string& name) {
  // FNV-1a of the whole name, as six letters and digits.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = letters[hash % (sizeof letters - 1)];
    hash /= sizeof letters - 1;
  }
  std::string kept = name;
  if (kept.size() > staging_prefix_bytes) {
    std::size_t cut = staging_prefix_bytes;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  return "." + kept + temporary_marker + suffix;
}

std::string frameFileName(std::uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

}  // namespace zkv
