// SPDX-License-Identifier: GPL-2.0-or-later
// The facts the page's JavaScript takes from here, so that none is typed twice: the machine's
// clock and sound rates, the frame's length, the page's reach, and the names of the numbers the
// C functions take and give (run states, window actions, player commands and moves, host keys,
// the modifier bits), and the keys that act on the window or the player as the key mapping gives
// them, for a help panel; and the scenes of the show's first pass with the pass's length, for
// the timeline and the scene buttons (found by running the show here, so that the page runs no
// probe of its own at load). A program of the build, run on the build machine: it writes them as
// an ES module, zkv-machine-facts.js, whose default export is one object (kept out of the wasm,
// where the code that makes them would cost more than the page may weigh).
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/input/key_mapping.h"
#include "host/picture/on_screen_display.h"
#include "host/player/player.h"
#include "host/web/web_limits.h"
#include "host/web/web_modifiers.h"
#include "host/web/web_run_state.h"
#include "machine/machine.h"
#include "show/show.h"

namespace zkv {

namespace {

constexpr std::array run_state_names{"ready", "running", "waiting", "ended", "abandoned"};
static_assert(static_cast<std::size_t>(RunState::abandoned) + 1 == run_state_names.size());

constexpr std::array host_action_names{"none", "toggle_fullscreen", "screenshot", "player"};
static_assert(static_cast<std::size_t>(HostAction::player) + 1 == host_action_names.size());

constexpr std::array player_command_names{
    "pause",           "step_frame",       "step_back",  "back_short",     "forward_short",
    "back_long",       "forward_long",     "next_scene", "previous_scene", "restart",
    "fast_forward_on", "fast_forward_off", "slower",     "faster",         "mute",
    "volume_up",       "volume_down"};
static_assert(static_cast<std::size_t>(PlayerCommand::volume_down) + 1 ==
              player_command_names.size());

constexpr std::array player_move_names{"none", "step", "seek", "next_scene"};
static_assert(static_cast<std::size_t>(PlayerMove::next_scene) + 1 == player_move_names.size());

// Each host key's name for the page's code, and the name a person reads on a key.
struct HostKeyName {
  const char* code;
  const char* label;
};
constexpr std::array<HostKeyName, 32> host_key_names{{
    {"other", ""},
    {"character", ""},
    {"enter", "Enter"},
    {"escape", "Esc"},
    {"backspace", "Backspace"},
    {"tab", "Tab"},
    {"left", "Left"},
    {"right", "Right"},
    {"up", "Up"},
    {"down", "Down"},
    {"home", "Home"},
    {"end", "End"},
    {"page_up", "PageUp"},
    {"page_down", "PageDown"},
    {"insert", "Insert"},
    {"delete_key", "Delete"},
    {"f1", "F1"},
    {"f2", "F2"},
    {"f3", "F3"},
    {"f4", "F4"},
    {"f5", "F5"},
    {"f6", "F6"},
    {"f7", "F7"},
    {"f8", "F8"},
    {"f9", "F9"},
    {"f10", "F10"},
    {"f11", "F11"},
    {"f12", "F12"},
    {"shift", "Shift"},
    {"ctrl", "Ctrl"},
    {"alt", "Alt"},
    {"pause", "Pause"},
}};
static_assert(static_cast<std::size_t>(HostKey::pause) + 1 == host_key_names.size());

void appendNames(std::string& json, std::string_view field, const auto& names) {
  json += '"';
  json += field;
  json += "\":[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) json += ',';
    json += '"';
    json += names[i];
    json += '"';
  }
  json += "],";
}

std::string jsonCharacter(char c) {
  if (c == '"' || c == '\\') return std::string("\\") + c;
  return std::string(1, c);
}

// Every key that acts on the window or the player rather than the show, as the key mapping
// has them: each host key and printable character, alone, with Alt, with Alt and Shift, with
// Ctrl. [{"keys":"Alt+P","command":"pause"}]
std::string hostKeysJson() {
  std::string json = "[";
  const auto add = [&](const HostKeyEvent& key, std::string_view label, const KeyResult& result) {
    if (json.size() > 1) json += ',';
    json += "{\"keys\":\"";
    if (key.ctrl) json += "Ctrl+";
    if (key.alt) json += "Alt+";
    if (key.shift) json += "Shift+";
    json += label;
    json += "\",\"action\":\"";
    json += host_action_names[static_cast<std::size_t>(result.action)];
    json += '"';
    if (result.action == HostAction::player) {
      json += ",\"command\":\"";
      json += player_command_names[static_cast<std::size_t>(result.command)];
      json += '"';
    }
    json += '}';
  };
  const auto probe = [&](HostKeyEvent key, std::string_view label) {
    struct Held {
      bool ctrl, alt, shift;
    };
    for (const Held held : {Held{false, false, false}, Held{false, true, false},
                            Held{false, true, true}, Held{true, false, false}}) {
      key.ctrl = held.ctrl;
      key.alt = held.alt;
      key.shift = held.shift;
      const KeyResult result = mapKeyDown(key);
      if (result.action == HostAction::none) continue;
      // A modifier that changes nothing is left out: F11 is F11 with Alt or Ctrl too.
      HostKeyEvent fewer = key;
      if (held.shift) {
        fewer.shift = false;
      } else {
        fewer.ctrl = fewer.alt = false;
      }
      const KeyResult plain = mapKeyDown(fewer);
      if ((held.ctrl || held.alt) && plain.action == result.action &&
          plain.command == result.command) {
        continue;
      }
      add(key, label, result);
    }
  };
  for (std::size_t k = static_cast<std::size_t>(HostKey::enter); k < host_key_names.size(); ++k) {
    const auto host_key = static_cast<HostKey>(k);
    if (host_key == HostKey::shift || host_key == HostKey::ctrl || host_key == HostKey::alt)
      continue;
    probe(HostKeyEvent{host_key}, host_key_names[k].label);
  }
  for (char c = ' '; c <= '~'; ++c) {
    if (c >= 'A' && c <= 'Z') continue;  // a character key's own is unshifted
    const char shown = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    probe(HostKeyEvent{HostKey::character, c}, c == ' ' ? "Space" : jsonCharacter(shown));
  }
  return json + ']';
}

// The scenes of the first pass as the show traces them, and the cycle its second pass starts at
// (the first pass's first scene again).
struct FirstPass {
  struct Mark {
    Cycle cycle;
    std::string name;
  };
  std::vector<Mark> marks;
  Cycle pass_cycles = 0;
};

// A pass lasts under two minutes; the run stops well after.
constexpr double pass_search_seconds = 240;

class SceneMarks : public MachineObserver {
 public:
  void frameStarted(std::uint64_t, Cycle, const Screen&) override {}
  bool wantsTrace() const override { return true; }
  void traced(const TraceEvent& event) override {
    if (event.event != "scene") return;
    for (const TraceField& field : event.fields) {
      if (field.name == "name") marks.push_back({event.cycle, std::get<std::string>(field.value)});
    }
  }
  std::vector<FirstPass::Mark> marks;
};

FirstPass firstPass() {
  Machine machine;
  Show show{machine};
  SceneMarks scenes;
  machine.setObserver(&scenes);
  machine.setStopCycle(cycleAtSeconds(pass_search_seconds));
  try {
    show.runShow();
  } catch (const ShowExit&) {
  }
  FirstPass pass;
  for (std::size_t i = 0; i < scenes.marks.size(); ++i) {
    if (i > 0 && scenes.marks[i].name == scenes.marks[0].name) {
      pass.pass_cycles = scenes.marks[i].cycle;
      return pass;
    }
    pass.marks.push_back(scenes.marks[i]);
  }
  throw std::runtime_error("the show's first scene never came round again");
}

// "first_pass":{"marks":[{"cycle":0,"name":"crowd"},...],"pass_cycles":129000000}
std::string firstPassJson() {
  const FirstPass pass = firstPass();
  std::string json = "{\"marks\":[";
  for (std::size_t i = 0; i < pass.marks.size(); ++i) {
    if (i > 0) json += ',';
    json += "{\"cycle\":" + std::to_string(pass.marks[i].cycle) + ",\"name\":\"";
    for (const char c : pass.marks[i].name) json += jsonCharacter(c);
    json += "\"}";
  }
  return json + "],\"pass_cycles\":" + std::to_string(pass.pass_cycles) + '}';
}

std::string factsJson() {
  std::string json = "{";
  json += "\"timer_hz\":" + std::to_string(timer_hz) + ',';
  json += "\"frame_cycles\":" + std::to_string(frame_cycles) + ',';
  json += "\"sample_rate_hz\":" + std::to_string(sample_rate_hz) + ',';
  json += "\"max_seconds\":" + std::to_string(web_max_seconds) + ',';
  json += "\"short_seek_cycles\":" + std::to_string(Player::short_seek_cycles) + ',';
  json += "\"long_seek_cycles\":" + std::to_string(Player::long_seek_cycles) + ',';
  json += "\"status_ms\":" + std::to_string(osd_show_ns / 1'000'000) + ',';
  json += "\"screen_width\":" + std::to_string(screen_width) + ',';
  json += "\"screen_height\":" + std::to_string(screen_height) + ',';
  appendNames(json, "run_states", run_state_names);
  appendNames(json, "host_actions", host_action_names);
  appendNames(json, "player_commands", player_command_names);
  appendNames(json, "player_moves", player_move_names);
  std::array<const char*, host_key_names.size()> host_key_codes{};
  for (std::size_t i = 0; i < host_key_names.size(); ++i)
    host_key_codes[i] = host_key_names[i].code;
  appendNames(json, "host_keys", host_key_codes);
  json += "\"modifiers\":{\"shift\":" + std::to_string(web_modifier_shift) +
          ",\"ctrl\":" + std::to_string(web_modifier_ctrl) +
          ",\"alt\":" + std::to_string(web_modifier_alt) +
          ",\"caps_lock\":" + std::to_string(web_modifier_caps_lock) +
          ",\"repeat\":" + std::to_string(web_modifier_repeat) + "},";
  json += "\"host_key_actions\":" + hostKeysJson() + ',';
  json += "\"first_pass\":" + firstPassJson();
  return json + '}';
}

}  // namespace

}  // namespace zkv

int main() try {
  const std::string module =
      "// Made by the build from the C++ (src/host/web/web_facts.cpp): not to be edited.\n"
      "export default " +
      zkv::factsJson() + ";\n";
  return std::fputs(module.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "zkv-web-facts: %s\n", error.what());
  return 1;
}
