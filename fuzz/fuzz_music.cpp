// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the music player's macro language on arbitrary bytes. Each input is split
// at newlines into strings queued one after another on one machine, draining the queue
// between calls, so that settings carry over as they do in the show.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zkv::Machine machine;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    machine.playMusic(rest.substr(0, end));
    // Drain: every queued entry plays, then the player goes idle.
    while (machine.player().playing()) machine.advanceTo(machine.cycle() + zkv::music_tick_cycles);
    if (machine.player().queued() != 0 || machine.player().notesWaiting() != 0) __builtin_trap();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
