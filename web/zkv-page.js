// SPDX-License-Identifier: GPL-2.0-or-later
// The page: the show's canvas and buttons, the keys typed into the page, the links (#t=, the
// pause, the debug overlay), the tab's visibility, and window.zkv, the page's face for its
// tests. The module's loading starts here; the playback (zkv-playback.js) does the rest, with
// the controls, the address, the system's media session and the words around it.
import { Address } from './zkv-address.js';
import { Controls } from './zkv-controls.js';
import {
  HostKey, RunState, HostAction, firstPass, frameCycles, maxSeconds, sampleRateHz,
} from './zkv-facts.js';
import { hostKeyOf, isModifier, modifiersOf } from './zkv-keys.js';
import { Playback, howToPlay } from './zkv-playback.js';
import { Session } from './zkv-session.js';
import { Words } from './zkv-words.js';

const startLine = `${howToPlay} to start`;

const canvas = document.getElementById('screen');
// Desynchronized: a new picture goes to the display without a commit through the page's
// compositor, a third of the page's cost in software drawing. Each paint is one whole frame.
const painter = canvas.getContext('2d', { alpha: false, desynchronized: true });
const debugBox = document.getElementById('debug');
const notice = document.getElementById('notice');

let playback = null;  // once the module has loaded
let failed = false;  // the module did not load
// zkv.pause() or zkv.resume() before the module has loaded: the last wish (true: paused),
// carried out once it has, as a link's &paused is.
let pauseWish = null;
const scenes = firstPass;
let address = null;
let session = null;
let words = null;

// Every failure is told in the page, in words, as well as in the console.
function tell(text) {
  notice.textContent = text;
  notice.className = 'failure';
}
window.addEventListener('error', (event) => tell(`Something went wrong: ${event.message}. Reload the page to start again.`));
window.addEventListener('unhandledrejection', (event) =>
  tell(`Something went wrong: ${event.reason && event.reason.message ? event.reason.message : event.reason}. Reload the page to start again.`));
let debug = false;
let debugTimer = 0;

function showDebug() {
  if (playback) debugBox.textContent = playback.debugLines().join('\n');
}

function setDebug(on) {
  debug = on;
  debugBox.hidden = !on;
  clearInterval(debugTimer);
  debugTimer = on ? setInterval(showDebug, 250) : 0;
  if (on) showDebug();
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.fullscreenEnabled) {
    // The whole page, so that the controls come along.
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

function screenshot() {
  const link = document.createElement('a');
  link.download = `zuklombvrant-${String(playback.paintedFrame).padStart(6, '0')}.png`;
  link.href = canvas.toDataURL('image/png');
  link.click();
}

// Keys go through the window's key router: the show's keys into the show while it plays, the
// player's keys to the player, an Alt held back until it is clear it starts no host key.
// Keys typed on a control or in the keys panel are theirs; Tab moves between the picture and
// the controls and is never the show's.
const forTheShow = (event) => event.key !== 'Tab' &&
  !(event.target instanceof Element && event.target.closest('#controls, dialog'));
window.addEventListener('keydown', (event) => {
  if (!playback || !forTheShow(event)) return;
  if (event.code === 'ScrollLock') {
    setDebug(!debug);
    return;
  }
  const [hostKey, character] = hostKeyOf(event);
  if (playback.phase !== 'playing') {
    // Waiting for the start or after the end: a key (Pause included) starts the show.
    if (hostKey === HostKey.f11) {
      event.preventDefault();
      toggleFullscreen();
    } else if (!event.repeat && !isModifier(hostKey) && playback.activate()) {
      event.preventDefault();
    }
    return;
  }
  // While paused the show's keys are not typed: a key that is not the player's goes on.
  const typing = !playback.paused && !playback.hidden;
  const { action, command } = playback.run.key(true, hostKey, character, modifiersOf(event), typing);
  if (action === HostAction.toggle_fullscreen) toggleFullscreen();
  if (action === HostAction.screenshot) screenshot();
  if (action === HostAction.player) playback.command(command);
  if (!typing && action === HostAction.none && !event.repeat && !isModifier(hostKey) &&
      hostKey !== HostKey.pause) {
    playback.activate();
  }
  // The browser keeps its own Ctrl shortcuts (the show has had the key all the same).
  if (!event.ctrlKey || event.code === 'KeyC' || action !== HostAction.none) event.preventDefault();
});
window.addEventListener('keyup', (event) => {
  if (!playback || playback.phase !== 'playing' || !forTheShow(event)) return;
  const [hostKey, character] = hostKeyOf(event);
  playback.run.key(false, hostKey, character, modifiersOf(event), !playback.paused && !playback.hidden);
  // A lone Alt going up would move the focus to the browser's menu.
  if (hostKey === HostKey.alt) event.preventDefault();
});
canvas.addEventListener('dblclick', () => toggleFullscreen());
// A canvas the browser dropped (memory pressure) comes back blank: the whole picture again, as
// each paint draws only what changed.
canvas.addEventListener('contextrestored', () => { if (playback) playback.paint(true); });
document.addEventListener('visibilitychange', () => {
  if (playback) playback.setHidden(document.visibilityState === 'hidden');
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
  if (link.seconds !== null) playback.seekTo(link.seconds);
  if (link.paused && playback.phase === 'playing') playback.setPaused(true);
  if (!link.paused && playback.phase === 'playing' && playback.paused) playback.setPaused(false);
}

window.addEventListener('hashchange', () => playback && followLink(linkOf(location.hash)));

window.zkv = {
  // The number of the frame on show, and the emulated clock's cycle (ahead of the picture
  // by the sound's lead).
  frame: () => (playback ? playback.paintedFrame : -1),
  cycle: () => (playback ? playback.run.cycle : 0),
  // The 64000 colour indices (0-3) of the frame on show, row by row.
  pixels: () => playback.run.pixels(),
  // Before the module has loaded, the wish is kept and carried out once it has.
  pause: () => {
    if (playback) playback.setPaused(true); else pauseWish = true;
  },
  resume: () => {
    if (playback) playback.setPaused(false); else pauseWish = false;
  },
  seek: (seconds) => playback.seekTo(seconds),
  // The scene on show ({ cycle, name } of its start, or null before the first) and the scene
  // starts this run has passed; to the next scene's first frame, or this one's start (the one
  // before within its first 2 s), as Alt+PageDown and Alt+PageUp.
  scene: () => playback.sceneAt(playback.paintedFrame * frameCycles),
  scenes: () => playback.scenes.slice(),
  nextScene: () => playback.command('next_scene'),
  previousScene: () => playback.command('previous_scene'),
  // A seek running in slices: how far it has gone, 0 to 1, or null when none runs.
  seekProgress: () => playback.seekProgress,
  // The player's line over the picture ('' when none), the volume in percent, mute.
  status: () => playback.status,
  volume: () => playback.volume,
  muted: () => playback.muted,
  // loading, ready, playing, ended; and whether the show waits for a click, key or resume().
  state: () => (failed ? 'error' : playback ? playback.phase : 'loading'),
  paused: () => !playback || playback.paused || playback.hidden || playback.phase !== 'playing',
  // The trace of this run as --trace writes it: JSON lines, or the parsed objects.
  traceLines: () => playback.trace.slice(),
  trace: () => playback.trace.map((line) => JSON.parse(line)),
  // Keys typed into the show: { cycle, key } with key the --keys name (null if none).
  typedKeys: () => (playback ? playback.run.typedKeys() : []),
  underruns: () => (playback && playback.soundClock ? playback.soundClock.underruns() : 0),
  // Whether the sound output plays: false before the start, and while the page plays silent on
  // the wall clock (no sound device, or an output that did not start).
  soundOutput: () => Boolean(playback && playback.soundClock && !playback.soundClock.silent),
  // The words told to a screen reader so far; the scenes of the first pass and its length in
  // cycles; whether the screen is held awake; the link to the moment on show.
  words: () => (words ? words.spoken.slice() : []),
  passScenes: () => ({ marks: scenes.marks.slice(), passCycles: scenes.passCycles }),
  wakeLocked: () => Boolean(session && session.locked),
  link: () => (address ? address.linkNow() : location.href),
  // The sound clock by hand, once the show plays: hold() stops the clock at the sample being
  // played and gives its number; advance(n) plays n samples more at once and gives the frame
  // then on show.
  clock: {
    hold: () => {
      playback.soundClock.hold(playback.run.producedEnd);
      return playback.soundClock.played(playback.run.producedEnd);
    },
    played: () => playback.soundClock.played(playback.run.producedEnd),
    produced: () => playback.run.producedEnd,
    advance: (samples) => {
      playback.soundClock.advance(samples);
      // Each slice runs a lead ahead of the count: as many as it takes to reach it.
      for (let i = 0; i < 10000; i++) {
        playback.tick();
        if (playback.soundClock.played(playback.run.producedEnd) >= playback.soundClock.held) break;
      }
      return playback.paintedFrame;
    },
    // The page's loop held up `ms` milliseconds past the sleep it planned at its last round
    // (a main thread blocked that long), then one round; gives the frame then on show.
    // zkv.underruns() counts the quanta the sound queued fell short by.
    stall: (ms) => {
      const run = playback.run;
      playback.soundClock.stall(playback.sleepSamples + Math.round((ms * sampleRateHz) / 1000),
        run.producedEnd, run.state !== RunState.waiting);
      playback.tick();
      return playback.paintedFrame;
    },
  },
};

async function load() {
  // eslint-disable-next-line no-undef -- the module's loader, a classic script before this one
  const module = await createZuklombvrant();
  playback = new Playback(module, painter);
  address = new Address(playback);
  new Controls(playback, scenes, { toggleFullscreen, linkNow: () => address.linkNow() });
  session = new Session(playback, scenes.passCycles);
  words = new Words(playback, document.getElementById('words'));
  playback.addEventListener('change', () => {
    const speaker = playback.soundClock;
    if (speaker && !speaker.context && !notice.textContent) {
      tell('This browser gives the page no sound: the show plays silent.');
    }
  });
  const link = linkOf(location.hash);
  if (link.debug) setDebug(true);
  if (link.seconds !== null) playback.seekTo(link.seconds);
  if (link.paused || pauseWish === true) {
    playback.setPaused(true);
    playback.paint(true);
  } else {
    playback.setBanner(startLine);
  }
  if (pauseWish === false) playback.setPaused(false);
  pauseWish = null;
  playback.wake();
  notice.textContent = '';
  // The keys go to the show from the start, with no focus ring drawn round the picture (a ring
  // would also be drawn again with every new picture): the ring is for a focus the keyboard moves.
  canvas.focus({ preventScroll: true, focusVisible: false });
  // The page's other modules take the playback from here: its state, its 'change' events,
  // command(name), seekTo(seconds), scenes, statusLine().
  document.dispatchEvent(new CustomEvent('zkv-ready', { detail: { playback } }));
}

// index.html loads this module only from a web server (a file says how to serve it instead).
{
  load().catch((error) => {
    failed = true;
    const message = String(error && error.message ? error.message : error);
    console.error('zuklombvrant: the show could not load:', error);
    if (/wasm|fetch/i.test(message) && navigator.onLine) tell(window.zkvLoadFailure('zuklombvrant.wasm'));
    else {
      tell(`The show could not load (${message}). ` +
        (navigator.onLine ? 'Reload the page to try again.' : 'The network is off: reload once it is back.'));
    }
  });
  // Kept for the next visit: the page's files, so that it plays with no network. A sandboxed
  // frame has no service workers: even asking for them throws there.
  try {
    navigator.serviceWorker.register('zkv-sw.js').catch((error) => {
      console.warn('zuklombvrant: the page will not play offline:', error.message);
    });
  } catch (error) {
    console.warn('zuklombvrant: the page will not play offline:', error.message);
  }
}
