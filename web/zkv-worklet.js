// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's samples, played from a ring buffer that the page fills. The worklet's count of
// samples played is the clock that paces the emulation: it reports it to the page whenever
// the page changes something, at every underrun, and every 128 render quanta in between (the
// page carries the count on by the context's time, which moves with it sample for sample).
// A quantum that finds the ring empty while the show plays is an underrun.
'use strict';

const ringSize = 1 << 17;  // 2.7 s at 48 kHz, far more than the page ever keeps queued
const reportQuanta = 128;  // about every 0.34 s
// One second of samples at the context's rate, which the page sets to the speaker's.
const captureSamples = () => sampleRate;

class ZkvSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(ringSize);
    this.read = 0;
    this.write = 0;
    this.played = 0;  // the number of the next sample to play
    this.underruns = 0;
    this.paused = true;  // until the page has queued the first samples
    this.ended = false;  // the show has ended: an empty ring is its end, not an underrun
    this.quanta = 0;
    this.epoch = 0;  // the page's count of resets: its reports say which one they follow
    this.gain = 1;  // the player's volume, on the output only: the capture keeps the samples
    // The first second of a run as it was played, for the page's tests.
    this.capture = new Float32Array(captureSamples());
    this.captured = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.samples) {
      const samples = message.samples;
      for (let i = 0; i < samples.length && this.write - this.read < ringSize; i++) {
        this.ring[this.write % ringSize] = samples[i];
        this.write++;
      }
    }
    if (message.reset !== undefined) {
      // A new run or a seek: playing goes on from sample message.reset, with an empty ring.
      this.epoch = message.epoch;
      this.read = this.write = 0;
      this.played = message.reset;
      this.ended = false;
      this.captured = message.reset === 0 ? 0 : captureSamples();
    }
    if (message.paused !== undefined) this.paused = message.paused;
    if (message.ended !== undefined) this.ended = message.ended;
    if (message.gain !== undefined) this.gain = message.gain;
    if (message.capture) {
      this.port.postMessage({ capture: this.capture.slice(0, this.captured) });
    }
    // New samples alone change nothing the page's count relies on.
    if (Object.keys(message).some((key) => key !== 'samples')) this.report();
  }

  report() {
    this.port.postMessage({ played: this.played, time: currentTime, underruns: this.underruns,
      epoch: this.epoch });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.paused) {
      out.fill(0);
      return true;
    }
    // The ring in whole runs, up to its wrap.
    let i = 0;
    while (i < out.length && this.read < this.write) {
      const at = this.read % ringSize;
      const count = Math.min(out.length - i, this.write - this.read, ringSize - at);
      // Plain loops: no views made on the audio thread, nothing for its collector.
      const gain = this.gain;
      for (let j = 0; j < count; j++) out[i + j] = this.ring[at + j] * gain;
      if (this.captured < captureSamples() && this.played === this.captured) {
        const taken = Math.min(count, captureSamples() - this.captured);
        for (let j = 0; j < taken; j++) this.capture[this.captured + j] = this.ring[at + j];
        this.captured += taken;
      }
      i += count;
      this.read += count;
      this.played += count;
    }
    let underrun = false;
    if (i < out.length) {
      out.fill(0, i);
      underrun = !this.ended;
      if (underrun) this.underruns++;
    }
    if (++this.quanta % reportQuanta === 0 || underrun) this.report();
    return true;
  }
}

registerProcessor('zkv-speaker', ZkvSpeaker);
