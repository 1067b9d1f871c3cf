// SPDX-License-Identifier: GPL-2.0-or-later
// The player's rules for the page, behind C functions: one zkv::Player per page, kept across
// the page's runs (a seek back starts a new run, the volume and the pause stay). The page tells
// it the frame on show before each command, carries out the moves it asks for, and shows its
// status line and scene marks; the runs mark the scenes as they trace them.
#include <emscripten/emscripten.h>

#include <memory>
#include <string>

#include "host/web/web_player.h"
#include "machine/timing.h"

using zkv::Cycle;
using zkv::WebPlayer;

namespace {

// A JSON string's contents: the scene names are plain words, but quotes stay quotes.
std::string jsonText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE WebPlayer* zkv_player_create() {
  return std::make_unique<WebPlayer>().release();
}

EMSCRIPTEN_KEEPALIVE void zkv_player_destroy(WebPlayer* player) {
  std::unique_ptr<WebPlayer> owned(player);
}

// The start cycle of the frame on show: commands count from it, the status line shows it.
EMSCRIPTEN_KEEPALIVE void zkv_player_set_position(WebPlayer* player, double frame_cycle) {
  player->rules.setPosition(static_cast<Cycle>(frame_cycle));
}

// command: a zkv::PlayerCommand.
EMSCRIPTEN_KEEPALIVE void zkv_player_command(WebPlayer* player, int command) {
  player->rules.command(static_cast<zkv::PlayerCommand>(command));
}

// A seek to the first frame at or after target_cycle (a timeline, a link).
EMSCRIPTEN_KEEPALIVE void zkv_player_seek_to(WebPlayer* player, double target_cycle) {
  player->rules.seekTo(static_cast<Cycle>(target_cycle));
}

// The pause as the page sets it (a click, a hidden tab's return, a #...&paused link): the
// pause command when the state differs.
EMSCRIPTEN_KEEPALIVE void zkv_player_set_paused(WebPlayer* player, int paused) {
  if (player->rules.state().paused != (paused != 0)) {
    player->rules.command(zkv::PlayerCommand::pause);
  }
}

// Takes the move the last commands asked for: a zkv::PlayerMove; its landing cycle (the first
// frame start at or after the target, for a seek) in zkv_player_move_landing.
EMSCRIPTEN_KEEPALIVE int zkv_player_take_move(WebPlayer* player) {
  player->move = player->rules.takeMove();
  return static_cast<int>(player->move.kind);
}

EMSCRIPTEN_KEEPALIVE double zkv_player_move_landing(const WebPlayer* player) {
  return static_cast<double>(zkv::frameStartAtOrAfter(player->move.target_cycle));
}

EMSCRIPTEN_KEEPALIVE int zkv_player_paused(const WebPlayer* player) {
  return player->rules.state().paused ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zkv_player_muted(const WebPlayer* player) {
  return player->rules.state().muted ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int zkv_player_volume_percent(const WebPlayer* player) {
  return player->rules.state().volume_percent;
}

// "paused · title · 0:41.3" (UTF-8), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* zkv_player_status_line(WebPlayer* player) {
  player->text = player->rules.statusLine();
  return player->text.c_str();
}

// The scene running at `cycle`, empty before the first mark.
EMSCRIPTEN_KEEPALIVE const char* zkv_player_scene_at(WebPlayer* player, double cycle) {
  player->text = player->rules.sceneAt(static_cast<Cycle>(cycle));
  return player->text.c_str();
}

// Every scene mark the runs have traced, in cycle order, as JSON: [{"cycle":540,"name":"crowd"}]
// (a timeline's marks and a button per scene).
EMSCRIPTEN_KEEPALIVE const char* zkv_player_scenes(WebPlayer* player) {
  player->text = "[";
  for (const zkv::SceneMark& mark : player->rules.scenes()) {
    if (player->text.size() > 1) player->text += ',';
    player->text +=
        "{\"cycle\":" + std::to_string(mark.cycle) + ",\"name\":\"" + jsonText(mark.name) + "\"}";
  }
  player->text += ']';
  return player->text.c_str();
}

}  // extern "C"
