// SPDX-License-Identifier: GPL-2.0-or-later
// The C functions the page's JavaScript calls: one WebShow per run, handed out as a pointer
// that the page gives back to zkv_destroy. Cycles and sample numbers cross as doubles, exact
// up to 2^53 (about 240 years of emulated time).
#include <emscripten/emscripten.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/picture/screen_text.h"
#include "host/web/web_modifiers.h"
#include "host/web/web_player.h"
#include "host/web/web_show.h"

using zkv::Cycle;
using zkv::WebShow;

namespace {

zkv::HostKeyEvent keyOf(int host_key, int character, int modifiers) {
  zkv::HostKeyEvent key;
  key.key = static_cast<zkv::HostKey>(host_key);
  key.character = static_cast<char>(character);
  key.shift = (modifiers & zkv::web_modifier_shift) != 0;
  key.ctrl = (modifiers & zkv::web_modifier_ctrl) != 0;
  key.alt = (modifiers & zkv::web_modifier_alt) != 0;
  key.caps_lock = (modifiers & zkv::web_modifier_caps_lock) != 0;
  key.repeat = (modifiers & zkv::web_modifier_repeat) != 0;
  return key;
}

// What a routed key does, for the page: the zkv::HostAction in the low byte, the
// zkv::PlayerCommand above it, and bit 16 set if keys went to the show.
int outcomeOf(const zkv::KeyRouter::Routed& routed) {
  return static_cast<int>(routed.action) | static_cast<int>(routed.command) << 8 |
         (routed.show_keys.empty() ? 0 : 1 << 16);
}

}  // namespace

extern "C" {

// A run from cycle 0 whose scenes the page's player marks (it forgets those of earlier runs).
EMSCRIPTEN_KEEPALIVE WebShow* zkv_create(int speaker_filter, zkv::WebPlayer* player) {
  return std::make_unique<WebShow>(speaker_filter != 0, player->rules).release();
}

// A run that replays the keys `earlier` had typed before before_cycle (a seek back).
EMSCRIPTEN_KEEPALIVE WebShow* zkv_create_replaying(int speaker_filter, zkv::WebPlayer* player,
                                                   const WebShow* earlier, double before_cycle) {
  return std::make_unique<WebShow>(speaker_filter != 0, player->rules, *earlier,
                                   static_cast<Cycle>(before_cycle))
      .release();
}

EMSCRIPTEN_KEEPALIVE void zkv_destroy(WebShow* show) {
  std::unique_ptr<WebShow> owned(show);
}

// Starts the run; it returns when the run first waits for the page, or ends.
EMSCRIPTEN_KEEPALIVE void zkv_run(WebShow* show) {
  show->run();
}

EMSCRIPTEN_KEEPALIVE void zkv_set_target(WebShow* show, double target_cycle,
                                         double keep_from_sample) {
  show->setTarget(static_cast<Cycle>(target_cycle), static_cast<std::uint64_t>(keep_from_sample));
}

// "Next scene" by the show's runner, wherever the scene starts; the run moves when it is next
// woken, and zkv_scene_landing_cycle tells where it landed.
EMSCRIPTEN_KEEPALIVE void zkv_seek_to_next_scene(WebShow* show) {
  show->seekToNextScene();
}

// A seek to the first frame at or after target_cycle, by the show's runner; the run moves when
// it is next woken.
EMSCRIPTEN_KEEPALIVE void zkv_seek_to(WebShow* show, double target_cycle) {
  show->seekTo(static_cast<Cycle>(target_cycle));
}

// Whether a seek is still on its way to its landing (the run waits every two minutes of it).
EMSCRIPTEN_KEEPALIVE int zkv_seeking(WebShow* show) {
  return show->seeking() ? 1 : 0;
}

// The cycle the trace began again from (a seek back: 0, or the kept scene start it ran on from,
// whose scene event comes again) since the last zkv_clear_trace; -1 if it did not.
EMSCRIPTEN_KEEPALIVE double zkv_trace_restarted(WebShow* show) {
  return show->traceRestartCycle();
}

EMSCRIPTEN_KEEPALIVE double zkv_scene_landing_cycle(WebShow* show) {
  return show->sceneLandingCycle();
}

EMSCRIPTEN_KEEPALIVE void zkv_abandon(WebShow* show) {
  show->abandon();
}

EMSCRIPTEN_KEEPALIVE int zkv_state(WebShow* show) {
  return static_cast<int>(show->state());
}

EMSCRIPTEN_KEEPALIVE double zkv_cycle(WebShow* show) {
  return static_cast<double>(show->cycle());
}

EMSCRIPTEN_KEEPALIVE double zkv_cycle_at_seconds(double seconds) {
  return static_cast<double>(zkv::cycleAtSeconds(seconds));
}

// host_key: a zkv::HostKey; character: for HostKey::character; typing: 0 while the page is
// paused (the show's keys are dropped). Returns outcomeOf.
EMSCRIPTEN_KEEPALIVE int zkv_key_down(WebShow* show, int host_key, int character, int modifiers,
                                      int typing) {
  return outcomeOf(show->keyDown(keyOf(host_key, character, modifiers), typing != 0));
}

EMSCRIPTEN_KEEPALIVE int zkv_key_up(WebShow* show, int host_key, int character, int modifiers,
                                    int typing) {
  return outcomeOf(show->keyUp(keyOf(host_key, character, modifiers), typing != 0));
}

EMSCRIPTEN_KEEPALIVE const char* zkv_typed_keys(WebShow* show) {
  return show->typedKeysText().c_str();
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* zkv_samples(WebShow* show) {
  return show->samples().data();
}

EMSCRIPTEN_KEEPALIVE int zkv_sample_count(WebShow* show) {
  return static_cast<int>(show->samples().size());
}

EMSCRIPTEN_KEEPALIVE double zkv_first_sample(WebShow* show) {
  return static_cast<double>(show->firstSampleNumber());
}

// The number of the next sample the page will be given: every one before it has been made
// (or dropped before a seek's landing).
EMSCRIPTEN_KEEPALIVE double zkv_samples_end(WebShow* show) {
  return static_cast<double>(show->samplesEnd());
}

EMSCRIPTEN_KEEPALIVE void zkv_clear_samples(WebShow* show) {
  show->clearSamples();
}

EMSCRIPTEN_KEEPALIVE const char* zkv_trace_text(WebShow* show) {
  return show->traceText().c_str();
}

EMSCRIPTEN_KEEPALIVE int zkv_trace_length(WebShow* show) {
  return static_cast<int>(show->traceText().size());
}

EMSCRIPTEN_KEEPALIVE void zkv_clear_trace(WebShow* show) {
  show->clearTrace();
}

EMSCRIPTEN_KEEPALIVE double zkv_show_frame_at(WebShow* show, double cycle) {
  return static_cast<double>(show->showFrameAt(static_cast<Cycle>(cycle)));
}

EMSCRIPTEN_KEEPALIVE int zkv_shown_changed(WebShow* show) {
  return show->shownChanged() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double zkv_next_change_cycle(WebShow* show) {
  return show->nextChangeCycle();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zkv_shown_pixels(WebShow* show) {
  return show->shownPixels().data();
}

// The words of the frame on show into `out` (room for `size` bytes): 25 rows of 40 characters,
// each ending in a line end (see screenText), and a NUL. Returns the length written, or -1 if
// it does not fit.
EMSCRIPTEN_KEEPALIVE int zkv_shown_text(WebShow* show, char* out, int size) {
  const std::string text = zkv::screenText(show->shownPixels());
  if (static_cast<int>(text.size()) >= size) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// The shown frame as 320x200 RGBA with the two lines of text and the status line (any may be
// empty).
EMSCRIPTEN_KEEPALIVE const std::uint32_t* zkv_composed(WebShow* show, const char* line1,
                                                       const char* line2, int row,
                                                       const char* status) {
  return show->composed(line1, line2, row, status).data();
}

// Where the last composed picture differs from the one before it, into `out`: x, y, width,
// height (width 0: nowhere).
EMSCRIPTEN_KEEPALIVE void zkv_composed_change(WebShow* show, int* out) {
  const WebShow::PixelRect& change = show->composedChange();
  out[0] = change.x;
  out[1] = change.y;
  out[2] = change.width;
  out[3] = change.height;
}

}  // extern "C"
