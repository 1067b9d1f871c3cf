// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the show in the module (a WebShow behind the module's C functions): it runs in
// slices, each to a target cycle, and hands back the trace lines and the samples each slice
// made, the frame on show and its pixels, and what a key did.
import { PlayerCommands, RunState } from './zkv-facts.js';

// `handle` is a new WebShow from _zkv_create or _zkv_create_replaying, not run yet (only one
// run at a time may wait for the page, so the one before it is gone first).
export class Run {
  constructor(module, onTrace, handle) {
    this.m = module;
    this.onTrace = onTrace;
    this.h = handle;
    this.producedEnd = 0;  // the number of the first sample not made yet
    this.firstKept = 0;
    module._zkv_set_target(this.h, 0, 0);
    module._zkv_run(this.h);
  }
  get state() { return this.m._zkv_state(this.h); }
  get cycle() { return this.m._zkv_cycle(this.h); }
  // Runs to the first frame start at or after targetCycle; returns the new samples (as
  // floats) and the number of the first. Samples before keepFrom are not kept.
  advance(targetCycle, keepFrom = 0) {
    const m = this.m;
    if (this.state === RunState.waiting && this.cycle < targetCycle) {
      m._zkv_set_target(this.h, targetCycle, keepFrom);
      m.zkvWake();
    }
    return this.collect();
  }
  // Seeks by the show's runner to the first frame at or after targetCycle: on from here, or
  // afresh from cycle 0 with the keys typed before it when it lies behind. The run stops at
  // the landing, or on its way while `seeking` (advanceSeek goes on); returns the samples from
  // the landing on.
  seek(targetCycle) {
    const m = this.m;
    if (this.state !== RunState.waiting) return this.collect();
    m._zkv_seek_to(this.h, targetCycle);
    m.zkvWake();
    return this.collect();
  }
  get seeking() { return this.m._zkv_seeking(this.h) !== 0; }
  advanceSeek() {
    if (this.state === RunState.waiting) this.m.zkvWake();
    return this.collect();
  }
  // On by the show's runner to the first frame at or after the next scene's start, wherever
  // it is; returns that frame's cycle (-1 if the show ended first) and the samples from it.
  advanceToScene() {
    const m = this.m;
    if (this.state !== RunState.waiting) return { landing: -1, first: 0, samples: new Float32Array(0) };
    m._zkv_seek_to_next_scene(this.h);
    m.zkvWake();
    return { landing: m._zkv_scene_landing_cycle(this.h), ...this.collect() };
  }
  // The trace lines and the samples the last slice made.
  collect() {
    const m = this.m;
    const traceLength = m._zkv_trace_length(this.h);
    const restartedFrom = m._zkv_trace_restarted(this.h);
    if (traceLength > 0 || restartedFrom >= 0) {
      this.onTrace(m.UTF8ToString(m._zkv_trace_text(this.h), traceLength), restartedFrom);
      m._zkv_clear_trace(this.h);
    }
    const count = m._zkv_sample_count(this.h);
    const first = m._zkv_first_sample(this.h);
    const start = m._zkv_samples(this.h) >> 1;
    const samples = new Float32Array(count);
    const source = m.HEAP16.subarray(start, start + count);
    for (let i = 0; i < count; i++) samples[i] = source[i] / 32768;
    m._zkv_clear_samples(this.h);
    // Every sample before this one has been handed out (or dropped before a seek's landing).
    this.producedEnd = m._zkv_samples_end(this.h);
    return { first, samples };
  }
  showFrameAt(cycle) { return this.m._zkv_show_frame_at(this.h, cycle); }
  // The start cycle of the next frame after the one on show that changes the picture, or
  // -1 if none has been run yet.
  get nextChangeCycle() { return this.m._zkv_next_change_cycle(this.h); }
  get shownChanged() { return this.m._zkv_shown_changed(this.h) !== 0; }
  pixels() {
    const at = this.m._zkv_shown_pixels(this.h);
    return this.m.HEAPU8.slice(at, at + 64000);
  }
  // A key through the window's key router; typing: the show's keys go into the show (not
  // while paused). Gives the window's action, the player's command and whether the show
  // had keys.
  key(down, hostKey, character, modifiers, typing) {
    const f = down ? this.m._zkv_key_down : this.m._zkv_key_up;
    const outcome = f(this.h, hostKey, character, modifiers, typing ? 1 : 0);
    return { action: outcome & 0xff, command: PlayerCommands[(outcome >> 8) & 0xff],
      typed: (outcome & 0x10000) !== 0 };
  }
  typedKeys() {
    return this.m.UTF8ToString(this.m._zkv_typed_keys(this.h)).split('\n').filter(Boolean)
      .map((line) => {
        const space = line.indexOf(' ');
        return { cycle: Number(line.slice(0, space)), key: line.slice(space + 1) || null };
      });
  }
  destroy() {
    if (this.state === RunState.waiting) {
      this.m._zkv_abandon(this.h);
      this.m.zkvWake();
    }
    this.m._zkv_destroy(this.h);
  }
}

