// SPDX-License-Identifier: GPL-2.0-or-later
// The show in a web page: the emulated machine runs on the page's own loop, paced by the
// sound. The audio worklet counts the samples it has played; the loop runs the show until the
// samples made reach that count plus a small lead, and shows the frame that the sound being
// heard belongs to. Everything the show does is emulated time, so the frames, the samples and
// the trace are those of a headless run with the same keys at the same cycles.
// The loop wakes only when it has something to do: a picture that changes (the frames run
// ahead with the sound, so the page knows when the next one is due) or sound to top up.
'use strict';

(() => {
  const timerHz = 1193182;
  const sampleRateHz = 48000;
  const leadSamples = 4096;  // about 85 ms of sound queued ahead of the one being played
  const refillSamples = 2048;  // the loop tops the sound up before less than this is queued
  const reportIntervalSamples = 128 * 128;  // the worklet's report of its count, every 0.34 s
  const traceKept = 200000;  // lines; about 100 passes of the show
  const RunState = { ready: 0, running: 1, waiting: 2, ended: 3, abandoned: 4 };
  const WindowAction = { none: 0, fullscreen: 1, screenshot: 2, player: 3 };
  // The player's commands, numbered as the host's PlayerCommand.
  const PlayerCommands = ['pause', 'step_frame', 'step_back', 'back_short', 'forward_short',
    'back_long', 'forward_long', 'next_scene', 'previous_scene', 'restart', 'fast_forward_on',
    'fast_forward_off', 'slower', 'faster', 'mute', 'volume_up', 'volume_down'];
  const frameCycles = 19912;
  const shortSeekCycles = 10 * timerHz;
  const longSeekCycles = 60 * timerHz;
  // Within this much of a scene's start, "previous scene" goes to the scene before it.
  const previousSceneGraceCycles = 2 * timerHz;
  // How far "next scene" looks for one: scenes are at most a minute or so apart.
  const sceneSearchCycles = 600 * timerHz;
  const statusMs = 2000;
  const Modifier = { shift: 1, ctrl: 2, alt: 4, capsLock: 8, repeat: 16 };
  const startLine = 'click or press a key to start';
  const maxSeconds = 86400;  // a day of emulated time, about 40 s to run there
  const maxCycle = maxSeconds * timerHz;

  // Sample n stands at cycle n * timerHz / sampleRateHz.
  const cycleOfSample = (n) => Math.floor((n * timerHz) / sampleRateHz);
  const firstSampleAt = (cycle) => Math.ceil((cycle * sampleRateHz) / timerHz);
  const frameAtOrAfter = (cycle) => Math.ceil(cycle / frameCycles) * frameCycles;

  // The desktop keys the show's keyboard tells apart, numbered as the host's HostKey.
  const HostKey = {
    other: 0, character: 1, enter: 2, escape: 3, backspace: 4, tab: 5, left: 6, right: 7,
    up: 8, down: 9, home: 10, end: 11, page_up: 12, page_down: 13, insert: 14, delete_key: 15,
    f1: 16, shift: 28, ctrl: 29, alt: 30, pause: 31,
  };
  const namedCodes = {
    Enter: HostKey.enter, NumpadEnter: HostKey.enter, Escape: HostKey.escape,
    Backspace: HostKey.backspace, Tab: HostKey.tab, ArrowLeft: HostKey.left,
    ArrowRight: HostKey.right, ArrowUp: HostKey.up, ArrowDown: HostKey.down, Home: HostKey.home,
    End: HostKey.end, PageUp: HostKey.page_up, PageDown: HostKey.page_down,
    Insert: HostKey.insert, Delete: HostKey.delete_key, ShiftLeft: HostKey.shift,
    ShiftRight: HostKey.shift, ControlLeft: HostKey.ctrl, ControlRight: HostKey.ctrl,
    AltLeft: HostKey.alt, AltRight: HostKey.alt, Pause: HostKey.pause,
  };
  // What each character key types unshifted on a US keyboard, the PC's own layout.
  const characterCodes = {
    Space: ' ', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
    Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/', Backquote: '`',
    NumpadDivide: '/', NumpadMultiply: '*', NumpadSubtract: '-', NumpadAdd: '+',
    NumpadDecimal: '.',
  };

  function hostKeyOf(event) {
    const code = event.code;
    if (code in namedCodes) return [namedCodes[code], 0];
    let match = /^Key([A-Z])$/.exec(code);
    if (match) return [HostKey.character, match[1].toLowerCase().charCodeAt(0)];
    match = /^(?:Digit|Numpad)([0-9])$/.exec(code);
    if (match) return [HostKey.character, match[1].charCodeAt(0)];
    if (code in characterCodes) return [HostKey.character, characterCodes[code].charCodeAt(0)];
    match = /^F([0-9]+)$/.exec(code);
    if (match && Number(match[1]) <= 12) return [HostKey.f1 + Number(match[1]) - 1, 0];
    return [HostKey.other, 0];
  }

  // One run of the show in the module: it runs in slices, each to a target cycle. `handle` is
  // a new WebShow from _zkv_create or _zkv_create_replaying, not run yet (only one run at a
  // time may wait for the page, so the one before it is gone first).
  class Run {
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
    // Runs on to the first frame at or after the first scene that starts after afterCycle
    // (not past limitCycle); returns that frame's cycle (-1 if none) and the samples from it.
    advanceToScene(afterCycle, limitCycle) {
      const m = this.m;
      if (this.state !== RunState.waiting) return { landing: -1, first: 0, samples: new Float32Array(0) };
      m._zkv_set_scene_target(this.h, afterCycle, limitCycle);
      m.zkvWake();
      return { landing: m._zkv_scene_landing_cycle(this.h), ...this.collect() };
    }
    // The trace lines and the samples the last slice made.
    collect() {
      const m = this.m;
      const traceLength = m._zkv_trace_length(this.h);
      if (traceLength > 0) {
        this.onTrace(m.UTF8ToString(m._zkv_trace_text(this.h), traceLength));
        m._zkv_clear_trace(this.h);
      }
      const count = m._zkv_sample_count(this.h);
      const first = m._zkv_first_sample(this.h);
      const start = m._zkv_samples(this.h) >> 1;
      const samples = new Float32Array(count);
      const source = m.HEAP16.subarray(start, start + count);
      for (let i = 0; i < count; i++) samples[i] = source[i] / 32768;
      m._zkv_clear_samples(this.h);
      if (count > 0) this.producedEnd = first + count;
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

  // The sound: an AudioWorklet at 48 kHz whose count of samples played is the page's clock.
  // Without sound (no Web Audio) the wall clock counts samples instead and the show runs silent.
  class Speaker {
    async open() {
      try {
        // Blocks of about 20 ms: a fifth of the wakeups of the smallest, well inside the lead.
        this.context = new AudioContext({ sampleRate: sampleRateHz, latencyHint: 0.02 });
        await this.context.audioWorklet.addModule('zkv-worklet.js');
        this.node = new AudioWorkletNode(this.context, 'zkv-speaker', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        });
        this.node.connect(this.context.destination);
        this.node.port.onmessage = (event) => this.receive(event.data);
      } catch (error) {
        console.warn('zuklombvrant: no sound:', error.message);
        this.context = null;
      }
      this.report = { played: 0, time: 0, underruns: 0 };
      this.wall = { played: 0, at: performance.now() };
      this.paused = true;
      this.captureWaiters = [];
    }
    receive(message) {
      if (message.played !== undefined) this.report = message;
      if (message.capture) this.captureWaiters.splice(0).forEach((resolve) => resolve(message.capture));
    }
    post(message, transfer) { if (this.node) this.node.port.postMessage(message, transfer || []); }
    reset(sample) {
      this.report = { played: sample, time: this.context ? this.context.currentTime : 0,
        underruns: this.report.underruns };
      this.wall = { played: sample, at: performance.now() };
      this.post({ reset: sample });
    }
    queue(samples) { if (samples.length) this.post({ samples }, [samples.buffer]); }
    setPaused(paused) {
      if (this.paused === paused) return;
      this.wall = { played: this.played(Infinity), at: performance.now() };
      this.paused = paused;
      this.post({ paused });
      if (this.context) {
        if (paused) this.context.suspend(); else this.context.resume();
      }
    }
    setEnded(ended) { this.post({ ended }); }
    // The output's gain, 0 to 1 (the worklet's capture keeps the samples as made).
    setGain(gain) { this.post({ gain }); }
    // The number of the next sample to be played, estimated between the worklet's reports
    // and never beyond what has been made.
    played(madeEnd) {
      if (!this.context) {
        if (this.paused) return this.wall.played;
        const elapsed = ((performance.now() - this.wall.at) * sampleRateHz) / 1000;
        return Math.min(madeEnd, this.wall.played + Math.floor(elapsed));
      }
      if (this.paused) return this.report.played;
      return Math.min(madeEnd, this.report.played + this.samplesSinceReport(this.context.currentTime));
    }
    // The number of the sample being heard, from the output's own clock carried on by the
    // page's between its updates (the context's time moves in whole blocks of sound).
    heard(madeEnd) {
      const played = this.played(madeEnd);
      if (!this.context || this.paused) return played;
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
    underruns() { return this.report.underruns; }
    capture() {
      if (!this.node) return Promise.resolve(new Float32Array(0));
      return new Promise((resolve) => {
        this.captureWaiters.push(resolve);
        this.post({ capture: true });
      });
    }
  }

  const canvas = document.getElementById('screen');
  // Desynchronized: a new picture goes to the display without a commit through the page's
  // compositor, a third of the page's cost in software drawing. Each paint is one whole frame.
  const painter = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const debugBox = document.getElementById('debug');
  const pauseButton = document.getElementById('pause');
  const fullscreenButton = document.getElementById('fullscreen');

  const page = {
    module: null,
    run: null,
    speaker: null,
    phase: 'loading',  // loading, ready (waiting for the first click or key), playing, ended
    paused: false,     // by the user, the Pause key or a #t=...&paused link
    hidden: false,     // the tab is hidden: the show waits until it is shown again
    trace: [],
    traceDropped: 0,
    banner: ['', ''],
    status: '',         // the player's line on show, for 2 s after each of its keys
    statusLive: false,  // the line is the player's state, its clock running on
    scenes: [],         // the scene marks of this run, { cycle, name }, in cycle order
    muted: false,
    volume: 100,        // percent
    paintedFrame: -1,
    lines: 0,
    debug: false,
    emulationMs: 0,
    slices: 0,
  };

  function keepTrace(text) {
    const lines = text.split('\n');
    lines.pop();
    for (const line of lines) {
      page.trace.push(line);
      if (line.includes('"scene"')) {
        const event = JSON.parse(line);
        if (event.event === 'scene') page.scenes.push({ cycle: event.cycle, name: event.name });
      }
    }
    if (page.trace.length > traceKept) {
      const drop = page.trace.length - traceKept;
      page.trace.splice(0, drop);
      page.traceDropped += drop;
    }
  }

  // A fresh run from cycle 0; with replayBefore, the keys typed before that cycle go down
  // again at their cycles, as in the window's seek back (later keys are forgotten).
  function newRun(replayBefore) {
    const m = page.module;
    const handle = page.run && replayBefore !== undefined
      ? m._zkv_create_replaying(1, page.run.h, replayBefore) : m._zkv_create(1);
    if (page.run) page.run.destroy();
    page.trace = [];
    page.traceDropped = 0;
    page.scenes = [];
    page.run = new Run(m, keepTrace, handle);
    page.startSample = 0;
    page.shownCycle = 0;
    page.pending = page.run.advance(0).samples;
  }

  // The banner's lines go through C strings in the module's memory.
  let bannerMemory = 0;
  function paint(force) {
    const run = page.run;
    page.paintedFrame = run.showFrameAt(page.shownCycle);
    // A frame whose pixels are those on show already costs no repaint.
    if (!force && !run.shownChanged) return;
    const m = page.module;
    if (!bannerMemory) bannerMemory = m._malloc(256);
    if (page.statusLive) page.status = statusLine();
    m.stringToUTF8(page.banner[0], bannerMemory, 64);
    m.stringToUTF8(page.banner[1], bannerMemory + 64, 64);
    m.stringToUTF8(page.status, bannerMemory + 128, 128);
    const rgba = m._zkv_composed(run.h, bannerMemory, bannerMemory + 64, 11, bannerMemory + 128);
    const image = new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
    painter.putImageData(image, 0, 0);
  }

  function setBanner(line1, line2 = '') {
    page.banner = [line1, line2];
    paint(true);
  }

  // Moves the run to emulated second `seconds`: on from where it is, or afresh from the start
  // when that lies behind. The sound goes on from the first sample at that moment.
  function seekTo(seconds) {
    if (typeof seconds !== 'number' || !(seconds >= 0 && seconds <= maxSeconds)) {
      throw new RangeError(`zkv.seek: ${seconds} is not a number of seconds from 0 to ${maxSeconds}`);
    }
    seekToCycle(page.module._zkv_cycle_at_seconds(seconds));
  }

  // Shows the frame on screen at `target` and goes on from there; a target behind the run
  // starts it afresh with the keys typed before the target.
  function seekToCycle(target) {
    if (!page.run || page.run.state !== RunState.waiting || target < page.run.cycle) newRun(target);
    const keepFrom = firstSampleAt(target);
    const { first, samples } = page.run.advance(target, keepFrom);
    land(target, first, samples, keepFrom);
  }

  // The run has reached `target`: show it, and the sound goes on from its samples.
  function land(target, first, samples, keepFrom) {
    page.shownCycle = target;
    page.startSample = samples.length ? first : keepFrom;
    page.pending = samples;
    if (page.speaker) {
      page.speaker.reset(page.startSample);
      page.speaker.queue(page.pending);
      page.pending = null;
      page.speaker.setEnded(page.run.state === RunState.ended);
    }
    if (page.phase === 'ended') {
      page.phase = 'playing';
      page.banner = ['', ''];
    }
    paint(true);
    wake();
  }

  function updateSpeakerPause() {
    wake();
    if (!page.speaker) return;
    // The lead is queued before the sound goes on, so that it never starts with an underrun.
    if (page.phase === 'playing') fill(page.speaker.played(page.run.producedEnd));
    page.speaker.setPaused(page.phase !== 'playing' || page.paused || page.hidden);
    pauseButton.textContent = page.paused ? 'play' : 'pause';
  }

  async function start() {
    if (page.phase !== 'ready') return;
    page.phase = 'starting';
    page.speaker = new Speaker();
    await page.speaker.open();
    applyVolume();
    page.speaker.reset(page.startSample);
    if (page.pending) page.speaker.queue(page.pending);
    page.pending = null;
    page.phase = 'playing';
    page.banner = ['', ''];
    page.paused = false;
    updateSpeakerPause();
    paint(true);
  }

  function playAgain() {
    newRun();
    page.speaker.reset(0);
    page.speaker.queue(page.pending);
    page.pending = null;
    page.speaker.setEnded(false);
    page.phase = 'playing';
    page.banner = ['', ''];
    page.paused = false;
    updateSpeakerPause();
    paint(true);
  }

  function setPaused(paused) {
    if (page.phase === 'ready' && !paused) {
      start();
      return;
    }
    page.paused = paused;
    updateSpeakerPause();
  }

  // Runs the show until the samples made reach the one being played plus the lead, and
  // queues the new samples.
  function fill(played) {
    const run = page.run;
    const wanted = played + leadSamples;
    if (run.state !== RunState.waiting || run.producedEnd >= wanted) return;
    const began = performance.now();
    const { samples } = run.advance(cycleOfSample(wanted));
    page.emulationMs += performance.now() - began;
    page.slices++;
    page.speaker.queue(samples);
    if (run.state === RunState.ended) page.speaker.setEnded(true);
  }

  // The page's own loop: run the show up to the sound's lead, show the frame being heard. It
  // runs only while the show plays, and sleeps until the next change of picture is heard or
  // the sound needs topping up. A timer rather than the display's frames: the display takes
  // the new picture at its next frame all the same, and a frame request that finds nothing to
  // show yet would cost the compositor a frame for nothing.
  let timer = 0;
  function wake() {
    clearTimeout(timer);
    timer = setTimeout(tick, 0);
  }
  function tick() {
    clearTimeout(timer);
    timer = 0;
    const run = page.run;
    if (!run || page.phase !== 'playing' || page.paused || page.hidden) return;
    const speaker = page.speaker;
    fill(speaker.played(run.producedEnd));
    const played = speaker.played(run.producedEnd);
    const heard = Math.max(page.startSample, speaker.heard(run.producedEnd));
    page.shownCycle = cycleOfSample(heard);
    paint(false);
    if (run.state === RunState.ended && played >= run.producedEnd) {
      page.phase = 'ended';
      updateSpeakerPause();
      setBanner('the show has ended', 'click or press a key to play again');
      return;
    }
    // Awake again for the next change of picture, or before the sound queued runs low.
    const queued = run.producedEnd - played;
    let waitMs = (1000 * (run.state === RunState.ended ? queued : queued - refillSamples)) / sampleRateHz;
    const change = run.nextChangeCycle;
    if (change >= 0) waitMs = Math.min(waitMs, (1000 * (firstSampleAt(change) - heard)) / sampleRateHz);
    timer = setTimeout(tick, Math.max(1, waitMs));
  }

  // The scene running at `cycle`: the last mark at or before it, or null.
  function sceneAt(cycle) {
    let scene = null;
    for (const mark of page.scenes) {
      if (mark.cycle > cycle) break;
      scene = mark;
    }
    return scene;
  }

  // The player's line, as the window has it: "paused · title · 0:41.3".
  function statusLine() {
    let state = page.paused ? 'paused' : '1x';
    if (page.muted) state += ' \u00b7 muted';
    else if (page.volume !== 100) state += ` \u00b7 volume ${page.volume}%`;
    const scene = sceneAt(page.paintedFrame * frameCycles);
    const tenths = Math.floor((page.paintedFrame * frameCycles * 10) / timerHz);
    const time = `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
    return [state, scene ? scene.name : '', time].filter(Boolean).join(' \u00b7 ');
  }

  // Shows the player's line (or a fixed text) over the picture for 2 s.
  let statusTimer = 0;
  function showStatus(text) {
    page.statusLive = text === undefined;
    page.status = page.statusLive ? statusLine() : text;
    clearTimeout(statusTimer);
    statusTimer = setTimeout(() => {
      page.status = '';
      page.statusLive = false;
      paint(true);
    }, statusMs);
    paint(true);
  }

  function applyVolume() {
    if (page.speaker) page.speaker.setGain(page.muted ? 0 : page.volume / 100);
  }

  // The frame on show moves to the first frame at or after `cycle` (within the page's day).
  function moveTo(cycle) {
    seekToCycle(frameAtOrAfter(Math.min(Math.max(0, cycle), maxCycle)));
  }

  // To the first frame at or after the next scene's start, found exactly: among the scenes
  // this run has traced, else by running the show on until the next one starts.
  function nextScene() {
    const from = page.paintedFrame * frameCycles;
    const known = page.scenes.find((mark) => mark.cycle > from);
    if (known) {
      moveTo(known.cycle);
      return;
    }
    if (!page.run || page.run.state !== RunState.waiting) return;
    const limit = Math.min(page.run.cycle + sceneSearchCycles, maxCycle);
    const { landing, first, samples } = page.run.advanceToScene(from, limit);
    const target = landing >= 0 ? landing : frameAtOrAfter(page.run.cycle);
    land(target, first, samples, firstSampleAt(target));
  }

  // To the start of this scene, or of the one before within a scene's first 2 s.
  function previousScene() {
    const from = page.paintedFrame * frameCycles;
    const at = page.scenes.findIndex((mark) => mark.cycle > from);
    let current = (at < 0 ? page.scenes.length : at) - 1;
    if (current < 0) {
      moveTo(0);
      return;
    }
    if (from - page.scenes[current].cycle < previousSceneGraceCycles && current > 0) current--;
    moveTo(page.scenes[current].cycle);
  }

  // The player's keys, as the window has them. Speed and fast forward are the window's only:
  // the page's clock is the sound's, which plays at 1x.
  function playerCommand(command) {
    const frameCycle = page.paintedFrame * frameCycles;
    switch (command) {
      case 'pause':
        if (!activate()) setPaused(true);
        break;
      case 'step_frame':
        if (page.paused) moveTo(frameCycle + frameCycles);
        else setPaused(true);
        break;
      case 'step_back':
        setPaused(true);
        moveTo(frameCycle - frameCycles);
        break;
      case 'back_short': moveTo(frameCycle - shortSeekCycles); break;
      case 'forward_short': moveTo(frameCycle + shortSeekCycles); break;
      case 'back_long': moveTo(frameCycle - longSeekCycles); break;
      case 'forward_long': moveTo(frameCycle + longSeekCycles); break;
      case 'next_scene': nextScene(); break;
      case 'previous_scene': previousScene(); break;
      case 'restart': moveTo(0); break;
      case 'mute':
        page.muted = !page.muted;
        applyVolume();
        break;
      case 'volume_up':
        page.volume = Math.min(page.volume + 10, 100);
        page.muted = false;
        applyVolume();
        break;
      case 'volume_down':
        page.volume = Math.max(page.volume - 10, 0);
        applyVolume();
        break;
      case 'fast_forward_off':
        return;
      case 'fast_forward_on':
      case 'slower':
      case 'faster':
        showStatus('the page plays at 1x only');
        return;
    }
    showStatus();
  }

  function showDebug() {
    if (!page.run) return;
    const run = page.run;
    const speaker = page.speaker;
    const played = speaker ? speaker.played(run.producedEnd) : 0;
    debugBox.textContent = [
      `frame ${page.paintedFrame}  cycle ${run.cycle}`,
      `sound ${speaker && speaker.context ? speaker.context.sampleRate + ' Hz' : 'none'}` +
        `  queued ${run.producedEnd - played} samples`,
      `underruns ${speaker ? speaker.underruns() : 0}`,
      `emulation ${page.slices ? (page.emulationMs / page.slices).toFixed(2) : '-'} ms a slice`,
      `${page.phase}${page.paused ? ', paused' : ''}${page.hidden ? ', hidden' : ''}`,
    ].join('\n');
  }

  let debugTimer = 0;
  function setDebug(on) {
    page.debug = on;
    debugBox.hidden = !on;
    clearInterval(debugTimer);
    debugTimer = on ? setInterval(showDebug, 250) : 0;
    if (on) showDebug();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled) {
      document.getElementById('stage').requestFullscreen().catch(() => {});
    }
  }

  function screenshot() {
    const link = document.createElement('a');
    link.download = `zuklombvrant-${String(page.paintedFrame).padStart(6, '0')}.png`;
    link.href = canvas.toDataURL('image/png');
    link.click();
  }

  // A click, a tap or a key: starts the show, plays it again, or ends a pause.
  function activate() {
    if (page.phase === 'ready') start();
    else if (page.phase === 'ended') playAgain();
    else if (page.phase === 'playing' && page.paused) setPaused(false);
    else return false;
    return true;
  }

  const modifiersOf = (event) => (event.shiftKey ? Modifier.shift : 0) |
    (event.ctrlKey ? Modifier.ctrl : 0) | (event.altKey ? Modifier.alt : 0) |
    (event.getModifierState && event.getModifierState('CapsLock') ? Modifier.capsLock : 0) |
    (event.repeat ? Modifier.repeat : 0);
  const isModifier = (hostKey) =>
    hostKey === HostKey.shift || hostKey === HostKey.ctrl || hostKey === HostKey.alt;

  // Keys go through the window's key router: the show's keys into the show while it plays, the
  // player's keys to the player, an Alt held back until it is clear it starts no host key.
  window.addEventListener('keydown', (event) => {
    if (!page.run) return;
    if (event.code === 'ScrollLock') {
      setDebug(!page.debug);
      return;
    }
    const [hostKey, character] = hostKeyOf(event);
    if (page.phase !== 'playing') {
      // Waiting for the start or after the end: a key (Pause included) starts the show.
      if (hostKey === HostKey.f1 + 10) {
        event.preventDefault();
        toggleFullscreen();
      } else if (!event.repeat && !isModifier(hostKey) && activate()) {
        event.preventDefault();
      }
      return;
    }
    // While paused the show's keys are not typed: a key that is not the player's goes on.
    const typing = !page.paused && !page.hidden;
    const { action, command } = page.run.key(true, hostKey, character, modifiersOf(event), typing);
    if (action === WindowAction.fullscreen) toggleFullscreen();
    if (action === WindowAction.screenshot) screenshot();
    if (action === WindowAction.player) playerCommand(command);
    if (!typing && action === WindowAction.none && !event.repeat && !isModifier(hostKey) &&
        hostKey !== HostKey.pause) {
      activate();
    }
    // The browser keeps its own Ctrl shortcuts (the show has had the key all the same).
    if (!event.ctrlKey || event.code === 'KeyC' || action !== WindowAction.none) event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (!page.run || page.phase !== 'playing') return;
    const [hostKey, character] = hostKeyOf(event);
    page.run.key(false, hostKey, character, modifiersOf(event), !page.paused && !page.hidden);
    // A lone Alt going up would move the focus to the browser's menu.
    if (hostKey === HostKey.alt) event.preventDefault();
  });
  canvas.addEventListener('click', () => activate());
  canvas.addEventListener('dblclick', () => toggleFullscreen());
  fullscreenButton.addEventListener('click', () => toggleFullscreen());
  fullscreenButton.hidden = !document.fullscreenEnabled;
  pauseButton.addEventListener('click', () => {
    if (!activate()) setPaused(true);
  });
  document.addEventListener('visibilitychange', () => {
    page.hidden = document.visibilityState === 'hidden';
    updateSpeakerPause();
  });

  // #t=SECONDS starts there; #t=SECONDS&paused shows that moment and waits; #debug shows the
  // overlay. Parts are separated by &.
  function linkOf(hash) {
    const link = { seconds: null, paused: false, debug: false };
    for (const part of hash.replace(/^#/, '').split('&')) {
      const [name, value] = part.split('=');
      if (name === 't') {
        if (/^[0-9]+(\.[0-9]+)?$/.test(value || '') && Number(value) <= maxSeconds) {
          link.seconds = Number(value);
        } else {
          console.warn(`zuklombvrant: #t=${value}: not a number of seconds from 0 to ${maxSeconds}`);
        }
      }
      if (name === 'paused') link.paused = true;
      if (name === 'debug') link.debug = true;
    }
    return link;
  }

  function followLink(link) {
    if (link.debug) setDebug(true);
    if (link.seconds !== null) seekTo(link.seconds);
    if (link.paused && page.phase === 'playing') setPaused(true);
    if (!link.paused && page.phase === 'playing' && page.paused) setPaused(false);
  }

  window.addEventListener('hashchange', () => followLink(linkOf(location.hash)));

  window.zkv = {
    // The number of the frame on show, and the emulated clock's cycle (ahead of the picture
    // by the sound's lead).
    frame: () => page.paintedFrame,
    cycle: () => (page.run ? page.run.cycle : 0),
    // The 64000 colour indices (0-3) of the frame on show, row by row.
    pixels: () => page.run.pixels(),
    pause: () => setPaused(true),
    resume: () => setPaused(false),
    seek: (seconds) => seekTo(seconds),
    // The scene on show ({ cycle, name } of its start, or null before the first) and the scene
    // starts this run has passed; to the next scene's first frame, or this one's start (the one
    // before within its first 2 s), as Alt+PageDown and Alt+PageUp.
    scene: () => sceneAt(page.paintedFrame * frameCycles),
    scenes: () => page.scenes.slice(),
    nextScene: () => nextScene(),
    previousScene: () => previousScene(),
    // The player's line over the picture ('' when none), the volume in percent, mute.
    status: () => page.status,
    volume: () => page.volume,
    muted: () => page.muted,
    // loading, ready, playing, ended; and whether the show waits for a click, key or resume().
    state: () => page.phase,
    paused: () => page.paused || page.hidden || page.phase !== 'playing',
    // The trace of this run as --trace writes it: JSON lines, or the parsed objects.
    traceLines: () => page.trace.slice(),
    trace: () => page.trace.map((line) => JSON.parse(line)),
    // Keys typed into the show: { cycle, key } with key the --keys name (null if none).
    typedKeys: () => (page.run ? page.run.typedKeys() : []),
    underruns: () => (page.speaker ? page.speaker.underruns() : 0),
    // The run's first second of sound as the worklet played it, as 16-bit samples.
    playedSamples: async () => {
      const floats = page.speaker ? await page.speaker.capture() : new Float32Array(0);
      return Int16Array.from(floats, (f) => Math.round(f * 32768));
    },
  };

  createZuklombvrant().then((module) => {
    page.module = module;
    newRun();
    const link = linkOf(location.hash);
    if (link.debug) setDebug(true);
    if (link.seconds !== null) seekTo(link.seconds);
    page.phase = 'ready';
    if (link.paused) {
      page.paused = true;
      paint(true);
    } else {
      setBanner(startLine);
    }
    wake();
    document.dispatchEvent(new Event('zkv-ready'));
  }, (error) => {
    console.error('zuklombvrant: the show could not load:', error);
  });
})();
