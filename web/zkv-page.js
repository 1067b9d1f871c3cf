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
  const WindowAction = { none: 0, fullscreen: 1, screenshot: 2 };
  const Modifier = { shift: 1, ctrl: 2, alt: 4, capsLock: 8, repeat: 16 };
  const startLine = 'click or press a key to start';
  const maxSeconds = 86400;  // a day of emulated time, about 40 s to run there

  // Sample n stands at cycle n * timerHz / sampleRateHz.
  const cycleOfSample = (n) => Math.floor((n * timerHz) / sampleRateHz);
  const firstSampleAt = (cycle) => Math.ceil((cycle * sampleRateHz) / timerHz);

  // The desktop keys the show's keyboard tells apart, numbered as the host's HostKey.
  const HostKey = {
    other: 0, character: 1, enter: 2, escape: 3, backspace: 4, tab: 5, left: 6, right: 7,
    up: 8, down: 9, home: 10, end: 11, page_up: 12, page_down: 13, insert: 14, delete_key: 15,
    f1: 16, shift: 28, ctrl: 29, alt: 30,
  };
  const namedCodes = {
    Enter: HostKey.enter, NumpadEnter: HostKey.enter, Escape: HostKey.escape,
    Backspace: HostKey.backspace, Tab: HostKey.tab, ArrowLeft: HostKey.left,
    ArrowRight: HostKey.right, ArrowUp: HostKey.up, ArrowDown: HostKey.down, Home: HostKey.home,
    End: HostKey.end, PageUp: HostKey.page_up, PageDown: HostKey.page_down,
    Insert: HostKey.insert, Delete: HostKey.delete_key, ShiftLeft: HostKey.shift,
    ShiftRight: HostKey.shift, ControlLeft: HostKey.ctrl, ControlRight: HostKey.ctrl,
    AltLeft: HostKey.alt, AltRight: HostKey.alt,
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

  // One run of the show in the module: it runs in slices, each to a target cycle.
  class Run {
    constructor(module, onTrace) {
      this.m = module;
      this.onTrace = onTrace;
      this.h = module._zkv_create(1);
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
    keyDown(hostKey, character, modifiers) {
      return this.m._zkv_key_down(this.h, hostKey, character, modifiers);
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
    paintedFrame: -1,
    lines: 0,
    debug: false,
    emulationMs: 0,
    slices: 0,
  };

  function keepTrace(text) {
    const lines = text.split('\n');
    lines.pop();
    for (const line of lines) page.trace.push(line);
    if (page.trace.length > traceKept) {
      const drop = page.trace.length - traceKept;
      page.trace.splice(0, drop);
      page.traceDropped += drop;
    }
  }

  function newRun() {
    if (page.run) page.run.destroy();
    page.trace = [];
    page.traceDropped = 0;
    page.run = new Run(page.module, keepTrace);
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
    if (!bannerMemory) bannerMemory = m._malloc(128);
    m.stringToUTF8(page.banner[0], bannerMemory, 64);
    m.stringToUTF8(page.banner[1], bannerMemory + 64, 64);
    const rgba = m._zkv_composed(run.h, bannerMemory, bannerMemory + 64, 11);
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
    const target = page.module._zkv_cycle_at_seconds(seconds);
    if (!page.run || page.run.state !== RunState.waiting || target < page.run.cycle) newRun();
    const keepFrom = firstSampleAt(target);
    const { first, samples } = page.run.advance(target, keepFrom);
    page.shownCycle = target;
    page.startSample = samples.length ? first : keepFrom;
    page.pending = samples;
    if (page.speaker) {
      page.speaker.reset(page.startSample);
      page.speaker.queue(page.pending);
      page.pending = null;
      page.speaker.setEnded(page.run.state === RunState.ended);
    }
    if (page.phase === 'ended') page.phase = 'playing';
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

  window.addEventListener('keydown', (event) => {
    if (!page.run) return;
    // Host keys of the page alone; neither host gives them to the show.
    if (event.code === 'Pause') {
      event.preventDefault();
      if (!activate()) setPaused(true);
      return;
    }
    if (event.code === 'ScrollLock') {
      setDebug(!page.debug);
      return;
    }
    const [hostKey, character] = hostKeyOf(event);
    if (page.phase !== 'playing' || page.paused) {
      if (hostKey === HostKey.f1 + 10) {
        event.preventDefault();
        toggleFullscreen();
      } else if (!event.repeat && hostKey !== HostKey.shift && hostKey !== HostKey.ctrl &&
                 hostKey !== HostKey.alt && activate()) {
        event.preventDefault();
      }
      return;
    }
    const modifiers = (event.shiftKey ? Modifier.shift : 0) | (event.ctrlKey ? Modifier.ctrl : 0) |
      (event.altKey ? Modifier.alt : 0) |
      (event.getModifierState && event.getModifierState('CapsLock') ? Modifier.capsLock : 0) |
      (event.repeat ? Modifier.repeat : 0);
    const action = page.run.keyDown(hostKey, character, modifiers);
    if (action === WindowAction.fullscreen) toggleFullscreen();
    if (action === WindowAction.screenshot) screenshot();
    // The browser keeps its own Ctrl shortcuts (the show has had the key all the same).
    if (!event.ctrlKey || event.code === 'KeyC' || action !== WindowAction.none) event.preventDefault();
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
