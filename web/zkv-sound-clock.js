// SPDX-License-Identifier: GPL-2.0-or-later
// The sound clock: the speaker's samples as buffers played back to back on the output's own
// clock, at 48 kHz, whose time is the page's clock: the sample due at the context's time is
// the one being played. No worklet: the browser plays the buffers on its audio thread without
// waking a script there. Without sound (no Web Audio, or an output that does not start: no
// sound device, a sound server that is down) the wall clock counts samples instead and the
// show runs silent; once the output starts it takes the clock back, from the sample the wall
// clock has reached.
import { sampleRateHz } from './zkv-facts.js';

// An output whose clock has not moved this long after the start is taken to have none.
const outputStartMs = 500;
// While the wall clock runs, the samples made last are kept, so that an output that starts late
// begins with the lead queued: more than the page ever keeps ahead.
const keptSamples = 2 * sampleRateHz;
const quantumSamples = 128;  // the output renders in quanta of this many samples

export class SoundClock {
  constructor() {
    this.context = null;
    this.output = null;  // the volume, which every buffer goes through
    // Sample `sample` plays at the output's frame `frame`; null from a reset until samples come.
    this.anchor = null;
    this.buffers = [];  // { node, end }: the buffers queued, up to the output's frame `end`
    this.startFrames = 0;  // a run of samples afresh starts this far past the output's frame
    this.shortQuanta = 0;  // the quanta the output found nothing queued for, while playing
    this.onUnderrun = null;  // called when the output is found to have run dry
    this.held = null;  // the count of samples played, when a test holds the clock by hand
    this.heldUnderruns = 0;
    this.wall = { played: 0, at: performance.now() };
    this.paused = true;
    // The wall clock stands in for an output that did not start; onSilent(silent) hears of it.
    this.silent = true;
    this.onSilent = null;
    this.started = null;  // { at, time }: when the output was asked to play, and its clock then
    this.kept = new Float32Array(keptSamples);
    this.queuedEnd = 0;  // the number of the sample after the last one queued
  }

  async open() {
    try {
      // Blocks of about 50 ms (2400 samples; the smallest are 128): each block wakes the
      // browser's audio threads, so larger ones cost less (0.05 s instead of 0.02 s: about 0.8
      // points of a core less). The picture follows the sound heard, so the latency delays
      // only what a key or a seek changes, by the block.
      this.context = new AudioContext({ sampleRate: sampleRateHz, latencyHint: 0.05 });
      this.output = new GainNode(this.context);
      this.output.connect(this.context.destination);
      // The output may be rendering a whole block while the page schedules: sound that starts
      // afresh starts a block and a quantum later, never in the past.
      this.startFrames = quantumSamples +
        Math.ceil((this.context.baseLatency || 0.05) * this.context.sampleRate);
    } catch (error) {
      console.warn('zuklombvrant: no sound:', error.message);
      this.context = null;
      this.output = null;
    }
    this.silent = !this.context;
  }
  frameNow() { return Math.round(this.context.currentTime * this.context.sampleRate); }
  // The number of the sample due at the output's time `time`, never past what is queued.
  sampleAt(time) {
    if (!this.anchor) return this.queuedEnd;
    const frame = Math.round(time * this.context.sampleRate);
    return Math.min(this.queuedEnd, this.anchor.sample + Math.max(0, frame - this.anchor.frame));
  }
  // A new run or a seek: playing goes on from `sample`, with nothing queued.
  reset(sample) {
    for (const { node } of this.buffers) {
      node.stop();
      node.disconnect();
    }
    this.buffers = [];
    this.anchor = null;
    this.wall = { played: sample, at: performance.now() };
    this.queuedEnd = sample;
    if (this.held !== null) this.held = sample;
  }
  // For the page's tests: the clock held by hand from the sample being played, so that a test
  // plays `samples` more with advance() and finds the exact frame. The output's clock no
  // longer moves the page.
  hold(madeEnd) {
    this.held = this.played(madeEnd);
    this.heldUnderruns = 0;
  }
  advance(samples) { this.held += samples; }
  // As advance(), with the page's loop held up all that time (a stalled main thread): the
  // output plays what is queued up to madeEnd and then runs dry, each quantum short an
  // underrun (none once the show has ended).
  stall(samples, madeEnd, ended) {
    const end = this.held + samples;
    if (!ended) this.heldUnderruns += Math.ceil(Math.max(0, end - madeEnd) / quantumSamples);
    this.held = Math.max(this.held, Math.min(end, madeEnd));
  }
  queue(samples) {
    if (!samples.length) return;
    const first = this.queuedEnd;
    this.queuedEnd += samples.length;
    if (!this.context) return;
    // The latest kept too: an output that starts late begins with them, from the wall clock's
    // sample. While the wall clock runs they are not played.
    // A ring: sample n at n % keptSamples.
    const from = Math.max(0, samples.length - keptSamples);
    for (let i = from, at = (first + from) % keptSamples; i < samples.length;) {
      const count = Math.min(samples.length - i, keptSamples - at);
      this.kept.set(samples.subarray(i, i + count), at);
      i += count;
      at = 0;
    }
    if (!this.silent) this.play(first, samples);
  }
  // Samples from number `first` on, queued on the output right after those before them; if
  // the output has gone past where they belong (the page was held up), they start afresh, and
  // the quanta it played nothing for are underruns. Once the show has ended nothing more comes,
  // so its end is no underrun.
  play(first, samples) {
    const now = this.frameNow();
    this.buffers = this.buffers.filter((buffer) => buffer.end > now);
    let frame = this.anchor ? this.anchor.frame + (first - this.anchor.sample) : null;
    if (frame === null || frame < now) {
      if (frame !== null) {
        this.shortQuanta += Math.ceil((now + this.startFrames - frame) / quantumSamples);
        if (this.onUnderrun) this.onUnderrun();
      }
      frame = now + this.startFrames;
      this.anchor = { sample: first, frame };
    }
    const buffer = new AudioBuffer({ length: samples.length, sampleRate: this.context.sampleRate });
    buffer.copyToChannel(samples, 0);
    const node = new AudioBufferSourceNode(this.context, { buffer });
    node.connect(this.output);
    node.start(frame / this.context.sampleRate);
    this.buffers.push({ node, end: frame + samples.length });
  }
  setPaused(paused) {
    if (this.paused === paused) return;
    this.wall = { played: this.played(Infinity), at: performance.now() };
    this.paused = paused;
    if (this.context) {
      if (paused) {
        this.context.suspend();
      } else {
        this.context.resume().catch(() => {});
        this.started = { at: performance.now(), time: this.context.currentTime };
      }
    }
  }
  // Whether the output plays: the wall clock takes over from an output whose clock stands still
  // past the start, and gives the clock back to it once it moves, from the sample reached.
  followOutput(madeEnd) {
    const context = this.context;
    if (!context || this.paused || this.held !== null || !this.started) return;
    const moving = context.state === 'running' && context.currentTime > this.started.time;
    if (!this.silent && !moving && performance.now() - this.started.at > outputStartMs) {
      this.wall = { played: Math.min(madeEnd, this.sampleAt(context.currentTime)), at: performance.now() };
      this.setSilent(true);
    } else if (this.silent && moving) {
      const played = Math.max(this.wallPlayed(madeEnd), this.queuedEnd - keptSamples);
      const queued = Float32Array.from({ length: Math.max(0, this.queuedEnd - played) },
        (_, i) => this.kept[(played + i) % keptSamples]);
      this.setSilent(false);
      this.reset(played);
      this.queue(queued);
    }
    // An output that plays is watched no more, until the next start.
    if (!this.silent && moving) this.started = null;
  }
  setSilent(silent) {
    this.silent = silent;
    if (this.onSilent) this.onSilent(silent);
  }
  // The output's gain, 0 to 1.
  setGain(gain) { if (this.output) this.output.gain.value = gain; }
  // The number of the next sample to be played, never beyond what has been made.
  played(madeEnd) {
    if (this.held !== null) return Math.min(madeEnd, this.held);
    this.followOutput(madeEnd);
    if (this.silent || this.paused) return this.wallPlayed(madeEnd);
    return Math.min(madeEnd, this.sampleAt(this.context.currentTime));
  }
  wallPlayed(madeEnd) {
    if (this.paused) return this.wall.played;
    const elapsed = ((performance.now() - this.wall.at) * sampleRateHz) / 1000;
    return Math.min(madeEnd, this.wall.played + Math.floor(elapsed));
  }
  // The number of the sample being heard, from the output's own clock carried on by the
  // page's between its updates (the context's time moves in whole blocks of sound).
  heard(madeEnd) {
    const played = this.played(madeEnd);
    if (this.silent || this.paused || this.held !== null) return played;
    const context = this.context;
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : {};
    const time = stamp.performanceTime > 0
      ? stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000
      : context.currentTime - (context.outputLatency || 0);
    return Math.min(played, this.sampleAt(time));
  }
  // The quanta the output found short; while a test holds the clock, those its stalls found.
  underruns() { return this.held !== null ? this.heldUnderruns : this.shortQuanta; }
}
