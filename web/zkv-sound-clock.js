// SPDX-License-Identifier: GPL-2.0-or-later
// The sound clock: an AudioWorklet at 48 kHz whose count of samples played is the page's
// clock. Without sound (no Web Audio, or an output that does not start: no sound device, a
// sound server that is down) the wall clock counts samples instead and the show runs silent;
// once the output starts it takes the clock back, from the sample the wall clock has reached.
import { sampleRateHz } from './zkv-facts.js';

const reportIntervalSamples = 128 * 128;  // the worklet's report of its count, every 0.34 s
// An output whose clock has not moved this long after the start is taken to have none.
const outputStartMs = 500;
// While the wall clock runs, the samples made last are kept, so that an output that starts late
// begins with the lead queued: more than the page ever keeps ahead.
const keptSamples = 2 * sampleRateHz;

export class SoundClock {
  constructor() {
    this.context = null;
    this.node = null;
    this.failure = null;  // why the worklet did not load
    this.epoch = 0;  // counts the resets; the worklet's reports carry the one they follow
    this.report = { played: 0, time: 0, underruns: 0, epoch: 0 };
    this.onUnderrun = null;  // called when a report tells of a new underrun
    this.held = null;  // the count of samples played, when a test holds the clock by hand
    this.heldUnderruns = 0;
    this.wall = { played: 0, at: performance.now() };
    this.paused = true;
    this.captureWaiters = [];
    // The wall clock stands in for an output that did not start; onSilent(silent) hears of it.
    this.silent = true;
    this.onSilent = null;
    this.started = null;  // { at, time }: when the output was asked to play, and its clock then
    this.kept = new Float32Array(keptSamples);
    this.queuedEnd = 0;  // the number of the sample after the last one queued
  }

  async open() {
    try {
      // Blocks of about 50 ms (2400 samples; the smallest are 128): each block wakes three
      // threads of the browser, so larger ones cost less (0.05 s instead of 0.02 s: about 0.8
      // points of a core less). The picture follows the sound heard, so the latency delays
      // only what a key or a seek changes, by the block.
      this.context = new AudioContext({ sampleRate: sampleRateHz, latencyHint: 0.05 });
      await this.context.audioWorklet.addModule('zkv-worklet.js');
      this.node = new AudioWorkletNode(this.context, 'zkv-speaker', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      this.node.connect(this.context.destination);
      this.node.port.onmessage = (event) => this.receive(event.data);
    } catch (error) {
      console.warn('zuklombvrant: no sound:', error.message);
      this.failure = error.message;
      this.context = null;
      this.node = null;
    }
    this.silent = !this.context;
  }
  // A report from before the latest reset (a seek, a new run) is about sound no longer queued.
  receive(message) {
    if (message.played !== undefined && message.epoch === this.epoch) {
      const underran = message.underruns > this.report.underruns;
      this.report = message;
      if (underran && this.onUnderrun) this.onUnderrun();
    }
    if (message.capture) this.captureWaiters.splice(0).forEach((resolve) => resolve(message.capture));
  }
  post(message, transfer) { if (this.node) this.node.port.postMessage(message, transfer || []); }
  reset(sample) {
    this.epoch++;
    this.report = { played: sample, time: this.context ? this.context.currentTime : 0,
      underruns: this.report.underruns, epoch: this.epoch };
    this.wall = { played: sample, at: performance.now() };
    this.queuedEnd = sample;
    this.post({ reset: sample, epoch: this.epoch });
    if (this.held !== null) this.held = sample;
  }
  // For the page's tests: the clock held by hand from the sample being played, so that a test
  // plays `samples` more with advance() and finds the exact frame. The worklet's count no
  // longer moves the page.
  hold(madeEnd) {
    this.held = this.played(madeEnd);
    this.heldUnderruns = 0;
  }
  advance(samples) { this.held += samples; }
  // As advance(), with the page's loop held up all that time (a stalled main thread): the
  // worklet plays what is queued up to madeEnd and then waits, each quantum short an underrun
  // (none once the show has ended).
  stall(samples, madeEnd, ended) {
    const end = this.held + samples;
    if (!ended) this.heldUnderruns += Math.ceil(Math.max(0, end - madeEnd) / 128);
    this.held = Math.max(this.held, Math.min(end, madeEnd));
  }
  queue(samples) {
    if (!samples.length) return;
    this.queuedEnd += samples.length;
    if (!this.context) return;
    // The latest kept too: an output that starts late begins with them, from the wall clock's
    // sample. While the wall clock runs they are not sent.
    // A ring: sample n at n % keptSamples.
    const from = Math.max(0, samples.length - keptSamples);
    for (let i = from, at = (this.queuedEnd - samples.length + from) % keptSamples; i < samples.length;) {
      const count = Math.min(samples.length - i, keptSamples - at);
      this.kept.set(samples.subarray(i, i + count), at);
      i += count;
      at = 0;
    }
    if (!this.silent) this.post({ samples }, [samples.buffer]);
  }
  setPaused(paused) {
    if (this.paused === paused) return;
    this.wall = { played: this.played(Infinity), at: performance.now() };
    this.paused = paused;
    this.post({ paused });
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
      this.wall = { played: Math.min(madeEnd, this.report.played), at: performance.now() };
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
  setEnded(ended) { this.post({ ended }); }
  // The output's gain, 0 to 1 (the worklet's capture keeps the samples as made).
  setGain(gain) { this.post({ gain }); }
  // The number of the next sample to be played, estimated between the worklet's reports
  // and never beyond what has been made.
  played(madeEnd) {
    if (this.held !== null) return Math.min(madeEnd, this.held);
    this.followOutput(madeEnd);
    if (this.silent) return this.wallPlayed(madeEnd);
    if (this.paused) return this.report.played;
    return Math.min(madeEnd, this.report.played + this.samplesSinceReport(this.context.currentTime));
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
    const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : {};
    if (!(stamp.performanceTime > 0)) {
      return played - Math.round((this.context.outputLatency || 0) * sampleRateHz);
    }
    const now = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    const heard = this.report.played + this.samplesSinceReport(now);
    return Math.min(played, heard);
  }
  // Samples played since the worklet's report, at the context's time `time`; a report
  // missing for long (a stalled worklet) holds the count back.
  samplesSinceReport(time) {
    const since = (time - this.report.time) * sampleRateHz;
    return Math.floor(Math.max(-sampleRateHz, Math.min(since, 2 * reportIntervalSamples)));
  }
  // The worklet's count; while a test holds the clock, the quanta its stalls found short.
  underruns() { return this.held !== null ? this.heldUnderruns : this.report.underruns; }
  capture() {
    if (!this.node || this.silent) return Promise.resolve(new Float32Array(0));
    return new Promise((resolve) => {
      this.captureWaiters.push(resolve);
      this.post({ capture: true });
    });
  }
}

