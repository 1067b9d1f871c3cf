// SPDX-License-Identifier: GPL-2.0-or-later
// The playback: the page's own loop that runs the show on the sound clock and paints the frame
// being heard, and what moves it (start, pause, seeks, scene jumps, the player's commands and
// its status line). The emulated machine runs paced by the sound: the loop runs the show until
// the samples made reach the count the output has played plus a small lead, and shows the frame
// that the sound being heard belongs to. Everything the show does is emulated time, so the
// frames, the samples and the trace are those of a headless run with the same keys at the same
// cycles. The loop wakes only when it has something to do: a picture that changes (the frames
// run ahead with the sound, so the page knows when the next one is due) or sound to top up.
// Listeners hear 'change' whenever the phase, the pause, the status or the frame on show moves.
import {
  PlayerCommand, PlayerMove, RunState, cycleOfSample, firstSampleAt, frameCycles, maxSeconds,
  sampleRateHz, statusMs,
} from './zkv-facts.js';
import { Run } from './zkv-run.js';
import { SoundClock } from './zkv-sound-clock.js';

// What the banner asks for: a screen with touch and no mouse has no key to press.
const touchOnly = typeof matchMedia === 'function' &&
  matchMedia('(hover: none) and (pointer: coarse)').matches;
export const howToPlay = touchOnly ? 'tap' : 'click or press a key';

// Between 150 and 250 ms of sound queued ahead of the one being played, a fifth of a second on
// average: the main thread may stall 100 ms (a long task, a busy phone) and the output still
// plays on. Each top-up runs the show 100 ms on, so the loop tops up ten times a second (every
// top-up is a slice of the run and a buffer queued on the output, a third of the page's own cost
// when it topped up at every change of picture). The picture follows the sound heard (the
// module keeps 0.8 s of frames behind the run's head), so the lead moves it not at
// all; a key typed into the show goes in at the run's cycle, at most the lead ahead of the
// picture.
const leadSamples = 12000;
const refillSamples = 7200;  // the loop tops the sound up before less than this is queued
// A wake for a new picture tops up too when the sound would need it within 50 ms: one wake
// then serves both.
const earlyRefillSamples = 2400;
const traceKept = 200000;  // lines; about 100 passes of the show
// The commands of speed: the page's clock is the sound's, which plays at 1x only.
const speedCommands = new Set(['fast_forward_on', 'slower', 'faster']);

export class Playback extends EventTarget {
  // module: the loaded wasm module; painter: the canvas's 2D context.
  constructor(module, painter) {
    super();
    this.module = module;
    this.painter = painter;
    this.run = null;
    this.soundClock = null;
    this.phase = 'ready';  // ready (waiting for the first click or key), starting, playing, ended
    this.hidden = false;   // the tab is hidden: the show waits until it is shown again
    // The player's rules in the module: pause, volume, commands, scene marks, its status line.
    this.player = module._zkv_player_create();
    this.trace = [];
    this.traceDropped = 0;
    this.banner = ['', ''];
    this.status = '';         // the player's line on show, for 2 s after each of its keys
    this.statusLive = false;  // the line is the player's state, its clock running on
    this.seek = null;         // a seek running in slices: { target, id }
    this.seekId = 0;
    this.paintedFrame = -1;
    this.emulationMs = 0;
    this.slices = 0;
    this.startSample = 0;
    this.shownCycle = 0;
    this.pending = null;
    this.timer = 0;
    this.statusTimer = 0;
    // The banner's lines go to the module as C strings in its memory (256 bytes), and the
    // rectangle that changed comes back behind them (four ints).
    this.bannerMemory = 0;
    this.sleepSamples = 0;
    this.newRun();
  }

  changed() { this.dispatchEvent(new Event('change')); }

  // The player's state: paused by the user, the Pause key or a #t=...&paused link; the volume
  // in percent; mute.
  get paused() { return this.module._zkv_player_paused(this.player) !== 0; }
  get muted() { return this.module._zkv_player_muted(this.player) !== 0; }
  get volume() { return this.module._zkv_player_volume_percent(this.player); }
  // The scene marks the runs have traced, { cycle, name }, in cycle order.
  get scenes() { return JSON.parse(this.module.UTF8ToString(this.module._zkv_player_scenes(this.player))); }
  // Where a seek running in slices stands, 0 to 1, or null when none runs.
  get seekProgress() {
    if (!this.seek) return null;
    return Math.min(1, (this.run.cycle - this.seek.from) / Math.max(1, this.seek.target - this.seek.from));
  }

  // The run's trace lines; `restartedFrom` (-1 if not): a seek back ran the show again from
  // that cycle, from the scene event there on (a scene start kept), or from the start (0).
  keepTrace(text, restartedFrom) {
    if (restartedFrom >= 0) this.forgetTraceFrom(restartedFrom);
    const lines = text.split('\n');
    lines.pop();
    for (const line of lines) this.trace.push(line);
    if (this.trace.length > traceKept) {
      const drop = this.trace.length - traceKept;
      this.trace.splice(0, drop);
      this.traceDropped += drop;
    }
  }

  // Drops the lines from the scene event at `cycle` on (or all, from 0).
  forgetTraceFrom(cycle) {
    const cycleOf = (line) => Number(/"cycle":(\d+)/.exec(line)[1]);
    let keep = this.trace.length;
    while (keep > 0 && cycleOf(this.trace[keep - 1]) > cycle) keep--;
    while (keep > 0 && cycleOf(this.trace[keep - 1]) === cycle && cycle > 0) {
      const scene = this.trace[keep - 1].startsWith('{"event":"scene"');
      keep--;
      if (scene) break;
    }
    if (cycle === 0) keep = 0;
    this.trace.splice(keep);
    if (keep === 0) this.traceDropped = 0;
  }

  // A fresh run from cycle 0; with replayBefore, the keys typed before that cycle go down
  // again at their cycles, as in the window's seek back (later keys are forgotten).
  newRun(replayBefore) {
    const m = this.module;
    const handle = this.run && replayBefore !== undefined
      ? m._zkv_create_replaying(1, this.player, this.run.h, replayBefore) : m._zkv_create(1, this.player);
    if (this.run) this.run.destroy();
    this.trace = [];
    this.traceDropped = 0;
    this.run = new Run(m, (text, restarted) => this.keepTrace(text, restarted), handle);
    this.startSample = 0;
    this.shownCycle = 0;
    this.pending = this.run.advance(0).samples;
  }

  paint(force) {
    const run = this.run;
    const frame = run.showFrameAt(this.shownCycle);
    const moved = frame !== this.paintedFrame;
    this.paintedFrame = frame;
    // A frame whose pixels are those on show already costs no repaint.
    if (force || run.shownChanged) {
      const m = this.module;
      if (!this.bannerMemory) this.bannerMemory = m._malloc(256 + 16);
      if (this.statusLive) this.status = this.statusLine();
      m.stringToUTF8(this.banner[0], this.bannerMemory, 64);
      m.stringToUTF8(this.banner[1], this.bannerMemory + 64, 64);
      m.stringToUTF8(this.status, this.bannerMemory + 128, 128);
      const rgba = m._zkv_composed(run.h, this.bannerMemory, this.bannerMemory + 64, 11,
        this.bannerMemory + 128);
      const image = new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
      // Only what changed goes to the canvas, so that the compositor redraws only that part of
      // the scaled picture (a figure walking over a still scene is a few per cent of it).
      m._zkv_composed_change(run.h, this.bannerMemory + 256);
      const [x, y, width, height] = force ? [0, 0, 320, 200] : m.HEAP32.subarray((this.bannerMemory + 256) >> 2);
      if (width > 0) this.painter.putImageData(image, 0, 0, x, y, width, height);
    }
    if (moved || force) this.changed();
  }

  setBanner(line1, line2 = '') {
    this.banner = [line1, line2];
    this.paint(true);
  }

  // Moves the run to emulated second `seconds`: on from where it is, or afresh from the start
  // when that lies behind. The sound goes on from the first sample at that moment.
  seekTo(seconds) {
    if (typeof seconds !== 'number' || !(seconds >= 0 && seconds <= maxSeconds)) {
      throw new RangeError(`zkv.seek: ${seconds} is not a number of seconds from 0 to ${maxSeconds}`);
    }
    this.seekToCycle(this.module._zkv_cycle_at_seconds(seconds));
  }

  // Shows the frame on screen at `target` and goes on from there, by the show's runner: a
  // target behind the run starts it afresh with the keys typed before the target (a run that
  // has ended, anew from here). A seek far ahead waits on its way every two minutes of emulated
  // time, each slice from a timer of its own, so that the page answers and shows its progress
  // meanwhile; a later seek replaces it.
  seekToCycle(target) {
    const id = ++this.seekId;
    if (!this.run || this.run.state !== RunState.waiting) this.newRun(target);
    const keepFrom = firstSampleAt(target);
    this.seek = { id, from: this.run.cycle > target ? 0 : this.run.cycle, target };
    let landed = this.run.seek(target);
    const slice = () => {
      if (this.seekId !== id) return;
      if (this.run.state === RunState.waiting && this.run.seeking) {
        this.paintSeek();
        setTimeout(() => {
          if (this.seekId !== id) return;
          landed = this.run.advanceSeek();
          slice();
        }, 0);
        return;
      }
      this.seek = null;
      this.land(target, landed.first, landed.samples, keepFrom);
    };
    slice();
  }

  // The frame the run has reached, and how far the seek has gone.
  paintSeek() {
    this.shownCycle = this.run.cycle;
    const saved = this.banner;
    this.banner = [`seeking ${Math.floor(this.seekProgress * 100)}%`, ''];
    this.paint(true);
    this.banner = saved;
  }

  // The run has reached `target`: show it, and the sound goes on from its samples.
  land(target, first, samples, keepFrom) {
    this.shownCycle = target;
    this.startSample = samples.length ? first : keepFrom;
    this.pending = samples;
    if (this.soundClock) {
      this.soundClock.reset(this.startSample);
      this.soundClock.queue(this.pending);
      this.pending = null;
    }
    if (this.phase === 'ended') {
      this.phase = 'playing';
      this.banner = ['', ''];
    }
    this.paint(true);
    this.wake();
  }

  updateSpeakerPause() {
    this.wake();
    this.changed();
    if (!this.soundClock) return;
    // The lead is queued before the sound goes on, so that it never starts with an underrun.
    if (this.phase === 'playing') this.fill(this.soundClock.played(this.run.producedEnd));
    this.soundClock.setPaused(this.phase !== 'playing' || this.paused || this.hidden);
  }

  async start() {
    if (this.phase !== 'ready') return;
    this.phase = 'starting';
    this.soundClock = new SoundClock();
    this.soundClock.onUnderrun = () => this.wake();
    // No output (no sound device, a sound server down): the show plays on, silent, and says so.
    this.soundClock.onSilent = (silent) => {
      this.showStatus(silent ? 'no sound output' : 'sound on');
      this.wake();
    };
    await this.soundClock.open();
    this.applyVolume();
    this.soundClock.reset(this.startSample);
    if (this.pending) this.soundClock.queue(this.pending);
    this.pending = null;
    this.phase = 'playing';
    this.banner = ['', ''];
    this.module._zkv_player_set_paused(this.player, 0);
    this.updateSpeakerPause();
    this.paint(true);
  }

  playAgain() {
    this.newRun();
    this.soundClock.reset(0);
    this.soundClock.queue(this.pending);
    this.pending = null;
    this.phase = 'playing';
    this.banner = ['', ''];
    this.module._zkv_player_set_paused(this.player, 0);
    this.updateSpeakerPause();
    this.paint(true);
  }

  setPaused(paused) {
    if (this.phase === 'ready' && !paused) {
      this.start();
      return;
    }
    this.module._zkv_player_set_paused(this.player, paused ? 1 : 0);
    this.updateSpeakerPause();
  }

  setHidden(hidden) {
    this.hidden = hidden;
    this.updateSpeakerPause();
  }

  // A click, a tap or a key: starts the show, plays it again, or ends a pause.
  activate() {
    if (this.phase === 'ready') this.start();
    else if (this.phase === 'ended') this.playAgain();
    else if (this.phase === 'playing' && this.paused) this.setPaused(false);
    else return false;
    return true;
  }

  // Once less than refill samples are queued, runs the show until the samples made reach the one
  // being played plus the lead, and queues the new samples.
  fill(played, refill = refillSamples) {
    const run = this.run;
    const wanted = played + leadSamples;
    if (run.state !== RunState.waiting || run.producedEnd >= played + refill) return;
    const began = performance.now();
    const { samples } = run.advance(cycleOfSample(wanted));
    this.emulationMs += performance.now() - began;
    this.slices++;
    this.soundClock.queue(samples);
  }

  // The page's own loop: run the show up to the sound's lead, show the frame being heard. It
  // runs only while the show plays, and sleeps until the next change of picture is heard or
  // the sound needs topping up. A timer rather than the display's frames: the display takes
  // the new picture at its next frame all the same, and a frame request that finds nothing to
  // show yet would cost the compositor a frame for nothing.
  wake() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.tick(), 0);
  }

  tick() {
    clearTimeout(this.timer);
    this.timer = 0;
    const run = this.run;
    if (!run || this.phase !== 'playing' || this.paused || this.hidden || this.seek) return;
    const speaker = this.soundClock;
    this.fill(speaker.played(run.producedEnd), refillSamples + earlyRefillSamples);
    const played = speaker.played(run.producedEnd);
    const heard = Math.max(this.startSample, speaker.heard(run.producedEnd));
    this.shownCycle = cycleOfSample(heard);
    this.paint(false);
    if (run.state === RunState.ended && played >= run.producedEnd) {
      this.phase = 'ended';
      this.updateSpeakerPause();
      this.setBanner('the show has ended', `${howToPlay} to play again`);
      return;
    }
    // Awake again for the next change of picture, or before the sound queued runs low.
    const queued = run.producedEnd - played;
    let waitMs = (1000 * (run.state === RunState.ended ? queued : queued - refillSamples)) / sampleRateHz;
    const change = run.nextChangeCycle;
    if (change >= 0) waitMs = Math.min(waitMs, (1000 * (firstSampleAt(change) - heard)) / sampleRateHz);
    // Never longer than the lead lasts: more queued than that is a count gone stale.
    waitMs = Math.min(waitMs, (1000 * leadSamples) / sampleRateHz);
    this.timer = setTimeout(() => this.tick(), Math.max(1, waitMs));
    // How long the loop means to sleep, in samples: the sound clock's test hook stalls from there.
    this.sleepSamples = Math.ceil((Math.max(1, waitMs) * sampleRateHz) / 1000);
  }

  // The scene running at `cycle` ({ cycle, name } of its start), or null before the first.
  sceneAt(cycle) {
    const name = this.module.UTF8ToString(this.module._zkv_player_scene_at(this.player, cycle));
    if (!name) return null;
    const starts = this.scenes.filter((mark) => mark.cycle <= cycle && mark.name === name);
    return starts[starts.length - 1];
  }

  // The player's line: "paused · title · 0:41.3".
  statusLine() {
    this.module._zkv_player_set_position(this.player, this.paintedFrame * frameCycles);
    return this.module.UTF8ToString(this.module._zkv_player_status_line(this.player));
  }

  // Shows the player's line (or a fixed text) over the picture for 2 s.
  showStatus(text) {
    this.statusLive = text === undefined;
    this.status = this.statusLive ? this.statusLine() : text;
    clearTimeout(this.statusTimer);
    this.statusTimer = setTimeout(() => {
      this.status = '';
      this.statusLive = false;
      this.paint(true);
    }, statusMs);
    this.paint(true);
  }

  applyVolume() {
    if (this.soundClock) this.soundClock.setGain(this.muted ? 0 : this.volume / 100);
  }

  // On to the first frame at or after the first scene that starts after the frame on show,
  // wherever it is: the run goes on until the show traces it.
  runToNextScene() {
    if (!this.run || this.run.state !== RunState.waiting) return;
    const { landing, first, samples } = this.run.advanceToScene();
    const target = landing >= 0 ? landing : this.run.cycle;
    this.land(target, first, samples, firstSampleAt(target));
  }

  // To the first frame at or after `cycle`, by the player's rules: the timeline, a scene's
  // button, the system's media controls.
  moveTo(cycle) {
    const m = this.module;
    m._zkv_player_seek_to(this.player, Math.max(0, cycle));
    if (m._zkv_player_take_move(this.player) === PlayerMove.seek) {
      this.seekToCycle(m._zkv_player_move_landing(this.player));
    }
  }

  // The volume to `percent` in the player's steps of 10%, as the page's volume slider sets it.
  setVolume(percent) {
    const m = this.module;
    for (let steps = 0; steps < 10 && this.volume < percent; steps++) {
      m._zkv_player_command(this.player, PlayerCommand.volume_up);
    }
    for (let steps = 0; steps < 10 && this.volume > percent; steps++) {
      m._zkv_player_command(this.player, PlayerCommand.volume_down);
    }
    m._zkv_player_take_move(this.player);
    this.applyVolume();
    this.changed();
  }

  // A command by its name (one of PlayerCommands), as the player's keys and buttons give it:
  // the player's rules decide, the page carries out the move they ask for and shows the line.
  command(name) {
    if (name === 'fast_forward_off') return;
    if (speedCommands.has(name)) {
      this.showStatus('the page plays at 1x only');
      return;
    }
    // Before the start and after the end, the pause key starts the show.
    if (name === 'pause' && this.phase !== 'playing') {
      this.activate();
      this.showStatus();
      return;
    }
    const m = this.module;
    const frameCycle = this.paintedFrame * frameCycles;
    m._zkv_player_set_position(this.player, frameCycle);
    m._zkv_player_command(this.player, PlayerCommand[name]);
    this.applyVolume();
    this.updateSpeakerPause();
    const move = m._zkv_player_take_move(this.player);
    if (move === PlayerMove.seek) this.seekToCycle(m._zkv_player_move_landing(this.player));
    if (move === PlayerMove.step) this.seekToCycle(frameCycle + frameCycles);
    if (move === PlayerMove.next_scene) this.runToNextScene();
    this.showStatus();
  }

  // What the debug overlay shows.
  debugLines() {
    const run = this.run;
    const speaker = this.soundClock;
    const played = speaker ? speaker.played(run.producedEnd) : 0;
    return [
      `frame ${this.paintedFrame}  cycle ${run.cycle}`,
      `sound ${speaker && !speaker.silent ? speaker.context.sampleRate + ' Hz' : 'none'}` +
        `  queued ${run.producedEnd - played} samples`,
      `underruns ${speaker ? speaker.underruns() : 0}`,
      `emulation ${this.slices ? (this.emulationMs / this.slices).toFixed(2) : '-'} ms a slice`,
      `${this.phase}${this.paused ? ', paused' : ''}${this.hidden ? ', hidden' : ''}`,
    ];
  }
}
