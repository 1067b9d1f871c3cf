// The playback: the page's own loop that runs the show on the sound clock and paints the frame
// being heard, and what moves it (start, pause, seeks, scene jumps, the player's commands and
// its status line). The emulated machine runs paced by the sound: the loop runs the show until
// the samples made reach the count the worklet has played plus a small lead, and shows the frame
// that the sound being heard belongs to. Everything the show does is emulated time, so the
// frames, the samples and the trace are those of a headless run with the same keys at the same
// cycles. The loop wakes only when it has something to do: a picture that changes (the frames
// run ahead with the sound, so the page knows when the next one is due) or sound to top up.
// Listeners hear 'change' whenever the phase, the pause, the status or the frame on show moves.
import {
  RunState, cycleOfSample, firstSampleAt, frameAtOrAfter, frameCycles, maxCycle, maxSeconds,
  sampleRateHz, timerHz,
} from './zkv-facts.js';
import { Run } from './zkv-run.js';
import { Speaker } from './zkv-sound-clock.js';

const leadSamples = 4096;  // about 85 ms of sound queued ahead of the one being played
const refillSamples = 2048;  // the loop tops the sound up before less than this is queued
const traceKept = 200000;  // lines; about 100 passes of the show
const shortSeekCycles = 10 * timerHz;
const longSeekCycles = 60 * timerHz;
// Within this much of a scene's start, "previous scene" goes to the scene before it.
const previousSceneGraceCycles = 2 * timerHz;
// How far "next scene" looks for one: scenes are at most a minute or so apart.
const sceneSearchCycles = 600 * timerHz;
const statusMs = 2000;

export class Playback extends EventTarget {
  // module: the loaded wasm module; painter: the canvas's 2D context.
  constructor(module, painter) {
    super();
    this.module = module;
    this.painter = painter;
    this.run = null;
    this.speaker = null;
    this.phase = 'ready';  // ready (waiting for the first click or key), starting, playing, ended
    this.paused = false;   // by the user, the Pause key or a #t=...&paused link
    this.hidden = false;   // the tab is hidden: the show waits until it is shown again
    this.trace = [];
    this.traceDropped = 0;
    this.banner = ['', ''];
    this.status = '';         // the player's line on show, for 2 s after each of its keys
    this.statusLive = false;  // the line is the player's state, its clock running on
    this.scenes = [];         // the scene marks of this run, { cycle, name }, in cycle order
    this.muted = false;
    this.volume = 100;        // percent
    this.paintedFrame = -1;
    this.emulationMs = 0;
    this.slices = 0;
    this.startSample = 0;
    this.shownCycle = 0;
    this.pending = null;
    this.timer = 0;
    this.statusTimer = 0;
    this.bannerMemory = 0;  // the banner's lines go through C strings in the module's memory
    this.newRun();
  }

  changed() { this.dispatchEvent(new Event('change')); }

  keepTrace(text) {
    const lines = text.split('\n');
    lines.pop();
    for (const line of lines) {
      this.trace.push(line);
      if (line.includes('"scene"')) {
        const event = JSON.parse(line);
        if (event.event === 'scene') this.scenes.push({ cycle: event.cycle, name: event.name });
      }
    }
    if (this.trace.length > traceKept) {
      const drop = this.trace.length - traceKept;
      this.trace.splice(0, drop);
      this.traceDropped += drop;
    }
  }

  // A fresh run from cycle 0; with replayBefore, the keys typed before that cycle go down
  // again at their cycles, as in the window's seek back (later keys are forgotten).
  newRun(replayBefore) {
    const m = this.module;
    const handle = this.run && replayBefore !== undefined
      ? m._zkv_create_replaying(1, this.run.h, replayBefore) : m._zkv_create(1);
    if (this.run) this.run.destroy();
    this.trace = [];
    this.traceDropped = 0;
    this.scenes = [];
    this.run = new Run(m, (text) => this.keepTrace(text), handle);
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
      if (!this.bannerMemory) this.bannerMemory = m._malloc(256);
      if (this.statusLive) this.status = this.statusLine();
      m.stringToUTF8(this.banner[0], this.bannerMemory, 64);
      m.stringToUTF8(this.banner[1], this.bannerMemory + 64, 64);
      m.stringToUTF8(this.status, this.bannerMemory + 128, 128);
      const rgba = m._zkv_composed(run.h, this.bannerMemory, this.bannerMemory + 64, 11,
        this.bannerMemory + 128);
      const image = new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
      this.painter.putImageData(image, 0, 0);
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

  // Shows the frame on screen at `target` and goes on from there; a target behind the run
  // starts it afresh with the keys typed before the target.
  seekToCycle(target) {
    if (!this.run || this.run.state !== RunState.waiting || target < this.run.cycle) this.newRun(target);
    const keepFrom = firstSampleAt(target);
    const { first, samples } = this.run.advance(target, keepFrom);
    this.land(target, first, samples, keepFrom);
  }

  // The run has reached `target`: show it, and the sound goes on from its samples.
  land(target, first, samples, keepFrom) {
    this.shownCycle = target;
    this.startSample = samples.length ? first : keepFrom;
    this.pending = samples;
    if (this.speaker) {
      this.speaker.reset(this.startSample);
      this.speaker.queue(this.pending);
      this.pending = null;
      this.speaker.setEnded(this.run.state === RunState.ended);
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
    if (!this.speaker) return;
    // The lead is queued before the sound goes on, so that it never starts with an underrun.
    if (this.phase === 'playing') this.fill(this.speaker.played(this.run.producedEnd));
    this.speaker.setPaused(this.phase !== 'playing' || this.paused || this.hidden);
  }

  async start() {
    if (this.phase !== 'ready') return;
    this.phase = 'starting';
    this.speaker = new Speaker();
    await this.speaker.open();
    this.applyVolume();
    this.speaker.reset(this.startSample);
    if (this.pending) this.speaker.queue(this.pending);
    this.pending = null;
    this.phase = 'playing';
    this.banner = ['', ''];
    this.paused = false;
    this.updateSpeakerPause();
    this.paint(true);
  }

  playAgain() {
    this.newRun();
    this.speaker.reset(0);
    this.speaker.queue(this.pending);
    this.pending = null;
    this.speaker.setEnded(false);
    this.phase = 'playing';
    this.banner = ['', ''];
    this.paused = false;
    this.updateSpeakerPause();
    this.paint(true);
  }

  setPaused(paused) {
    if (this.phase === 'ready' && !paused) {
      this.start();
      return;
    }
    this.paused = paused;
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

  // Runs the show until the samples made reach the one being played plus the lead, and
  // queues the new samples.
  fill(played) {
    const run = this.run;
    const wanted = played + leadSamples;
    if (run.state !== RunState.waiting || run.producedEnd >= wanted) return;
    const began = performance.now();
    const { samples } = run.advance(cycleOfSample(wanted));
    this.emulationMs += performance.now() - began;
    this.slices++;
    this.speaker.queue(samples);
    if (run.state === RunState.ended) this.speaker.setEnded(true);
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
    if (!run || this.phase !== 'playing' || this.paused || this.hidden) return;
    const speaker = this.speaker;
    this.fill(speaker.played(run.producedEnd));
    const played = speaker.played(run.producedEnd);
    const heard = Math.max(this.startSample, speaker.heard(run.producedEnd));
    this.shownCycle = cycleOfSample(heard);
    this.paint(false);
    if (run.state === RunState.ended && played >= run.producedEnd) {
      this.phase = 'ended';
      this.updateSpeakerPause();
      this.setBanner('the show has ended', 'click or press a key to play again');
      return;
    }
    // Awake again for the next change of picture, or before the sound queued runs low.
    const queued = run.producedEnd - played;
    let waitMs = (1000 * (run.state === RunState.ended ? queued : queued - refillSamples)) / sampleRateHz;
    const change = run.nextChangeCycle;
    if (change >= 0) waitMs = Math.min(waitMs, (1000 * (firstSampleAt(change) - heard)) / sampleRateHz);
    this.timer = setTimeout(() => this.tick(), Math.max(1, waitMs));
  }

  // The scene running at `cycle`: the last mark at or before it, or null.
  sceneAt(cycle) {
    let scene = null;
    for (const mark of this.scenes) {
      if (mark.cycle > cycle) break;
      scene = mark;
    }
    return scene;
  }

  // The player's line, as the window has it: "paused · title · 0:41.3".
  statusLine() {
    let state = this.paused ? 'paused' : '1x';
    if (this.muted) state += ' \u00b7 muted';
    else if (this.volume !== 100) state += ` \u00b7 volume ${this.volume}%`;
    const scene = this.sceneAt(this.paintedFrame * frameCycles);
    const tenths = Math.floor((this.paintedFrame * frameCycles * 10) / timerHz);
    const time = `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
    return [state, scene ? scene.name : '', time].filter(Boolean).join(' \u00b7 ');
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
    if (this.speaker) this.speaker.setGain(this.muted ? 0 : this.volume / 100);
  }

  // The volume in percent (0 to 100) and mute, as the page's controls set them.
  setVolume(percent, muted) {
    this.volume = Math.min(100, Math.max(0, Math.round(percent)));
    this.muted = muted;
    this.applyVolume();
    this.changed();
  }

  // The frame on show moves to the first frame at or after `cycle` (within the page's day).
  moveTo(cycle) {
    this.seekToCycle(frameAtOrAfter(Math.min(Math.max(0, cycle), maxCycle)));
  }

  // To the first frame at or after the next scene's start, found exactly: among the scenes
  // this run has traced, else by running the show on until the next one starts.
  nextScene() {
    const from = this.paintedFrame * frameCycles;
    const known = this.scenes.find((mark) => mark.cycle > from);
    if (known) {
      this.moveTo(known.cycle);
      return;
    }
    if (!this.run || this.run.state !== RunState.waiting) return;
    const limit = Math.min(this.run.cycle + sceneSearchCycles, maxCycle);
    const { landing, first, samples } = this.run.advanceToScene(from, limit);
    const target = landing >= 0 ? landing : frameAtOrAfter(this.run.cycle);
    this.land(target, first, samples, firstSampleAt(target));
  }

  // To the start of this scene, or of the one before within a scene's first 2 s.
  previousScene() {
    const from = this.paintedFrame * frameCycles;
    const at = this.scenes.findIndex((mark) => mark.cycle > from);
    let current = (at < 0 ? this.scenes.length : at) - 1;
    if (current < 0) {
      this.moveTo(0);
      return;
    }
    if (from - this.scenes[current].cycle < previousSceneGraceCycles && current > 0) current--;
    this.moveTo(this.scenes[current].cycle);
  }

  // The player's commands, as the window has them. Speed and fast forward are the window's
  // only: the page's clock is the sound's, which plays at 1x.
  command(command) {
    const frameCycle = this.paintedFrame * frameCycles;
    switch (command) {
      case 'pause':
        if (!this.activate()) this.setPaused(true);
        break;
      case 'step_frame':
        if (this.paused) this.moveTo(frameCycle + frameCycles);
        else this.setPaused(true);
        break;
      case 'step_back':
        this.setPaused(true);
        this.moveTo(frameCycle - frameCycles);
        break;
      case 'back_short': this.moveTo(frameCycle - shortSeekCycles); break;
      case 'forward_short': this.moveTo(frameCycle + shortSeekCycles); break;
      case 'back_long': this.moveTo(frameCycle - longSeekCycles); break;
      case 'forward_long': this.moveTo(frameCycle + longSeekCycles); break;
      case 'next_scene': this.nextScene(); break;
      case 'previous_scene': this.previousScene(); break;
      case 'restart': this.moveTo(0); break;
      case 'mute':
        this.muted = !this.muted;
        this.applyVolume();
        break;
      case 'volume_up':
        this.volume = Math.min(this.volume + 10, 100);
        this.muted = false;
        this.applyVolume();
        break;
      case 'volume_down':
        this.volume = Math.max(this.volume - 10, 0);
        this.applyVolume();
        break;
      case 'fast_forward_off':
        return;
      case 'fast_forward_on':
      case 'slower':
      case 'faster':
        this.showStatus('the page plays at 1x only');
        return;
    }
    this.showStatus();
  }

  // What the debug overlay shows.
  debugLines() {
    const run = this.run;
    const speaker = this.speaker;
    const played = speaker ? speaker.played(run.producedEnd) : 0;
    return [
      `frame ${this.paintedFrame}  cycle ${run.cycle}`,
      `sound ${speaker && speaker.context ? speaker.context.sampleRate + ' Hz' : 'none'}` +
        `  queued ${run.producedEnd - played} samples`,
      `underruns ${speaker ? speaker.underruns() : 0}`,
      `emulation ${this.slices ? (this.emulationMs / this.slices).toFixed(2) : '-'} ms a slice`,
      `${this.phase}${this.paused ? ', paused' : ''}${this.hidden ? ', hidden' : ''}`,
    ];
  }
}
