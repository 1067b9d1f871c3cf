// SPDX-License-Identifier: GPL-2.0-or-later
// The player's controls on the page, for a mouse, a keyboard and a touch screen alike: the
// timeline with the scenes marked, a button for each scene, play and pause, mute and volume,
// sharing this moment (its link, and a snippet that embeds it), the keys panel and full screen.
// In a small frame the controls are one row, the rest behind "more". A tap or a click anywhere on the
// picture or the black around it starts the show or pauses it. While the show plays, the
// controls and the pointer hide after a few seconds without input and come back on a move, a
// tap or a key; focus on a control keeps them shown.
import { frameCycles, timerHz } from './zkv-facts.js';

const idleMs = 3000;
// The controls' text follows the playback at most this often (each update costs a style pass).
const refreshMs = 250;

// "1:41.3" for a cycle.
export function timeOf(cycle) {
  const tenths = Math.floor((cycle * 10) / timerHz);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
}

// Writes that leave the page as it is cost nothing: a text or an attribute rewritten with the
// same value would still restyle and lay out the control.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setAttribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

export class Controls {
  // playback: the page's Playback; scenes: { marks, passCycles } of the first pass;
  // page: { toggleFullscreen, linkNow } from the page.
  constructor(playback, scenes, page) {
    this.playback = playback;
    this.scenes = scenes;
    this.page = page;
    this.element = document.getElementById('controls');
    this.timeline = document.getElementById('timeline');
    this.time = document.getElementById('time');
    this.play = document.getElementById('play');
    this.mute = document.getElementById('mute');
    this.volume = document.getElementById('volume');
    this.share = document.getElementById('share');
    this.more = document.getElementById('more');
    this.help = document.getElementById('help');
    this.fullscreen = document.getElementById('fullscreen');
    this.sceneButtons = [];
    this.keysFilled = false;
    this.dragging = false;
    this.idleTimer = 0;
    this.refreshTimer = 0;
    this.lastRefresh = 0;
    this.build();
    this.listen();
    this.element.hidden = false;
    this.refresh();
    this.awake();
  }

  get passFrames() { return Math.max(1, Math.ceil(this.scenes.passCycles / frameCycles)); }

  build() {
    const marks = document.getElementById('marks');
    const list = document.getElementById('scenes');
    for (const mark of this.scenes.marks) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = mark.name;
      button.setAttribute('aria-label', `scene: ${mark.name} (${timeOf(mark.cycle)})`);
      button.addEventListener('click', () => this.playback.moveTo(mark.cycle));
      list.append(button);
      this.sceneButtons.push({ button, mark });
      const tick = document.createElement('span');
      tick.style.left = `${(100 * mark.cycle) / Math.max(1, this.scenes.passCycles)}%`;
      marks.append(tick);
    }
    this.timeline.max = String(this.passFrames);
    this.fullscreen.hidden = !document.fullscreenEnabled;
  }

  listen() {
    const playback = this.playback;
    playback.addEventListener('change', () => this.refreshSoon());
    // Taps and clicks on the picture and the letterbox; a swipe is no tap (it makes no click).
    document.getElementById('stage').addEventListener('click', () => {
      if (!playback.activate()) playback.setPaused(true);
      this.awake();
    });
    this.play.addEventListener('click', () => {
      if (!playback.activate()) playback.setPaused(true);
    });
    this.mute.addEventListener('click', () => playback.command('mute'));
    this.volume.addEventListener('input', () => playback.setVolume(Number(this.volume.value)));
    // The timeline seeks while dragged (at most once a frame of the display) and where let go.
    let seekFrame = 0;
    const seekToSlider = () => {
      seekFrame = 0;
      playback.moveTo(Number(this.timeline.value) * frameCycles);
    };
    this.timeline.addEventListener('input', () => {
      this.dragging = true;
      this.showTime(Number(this.timeline.value) * frameCycles);
      if (!seekFrame) seekFrame = requestAnimationFrame(seekToSlider);
    });
    this.timeline.addEventListener('change', () => {
      if (seekFrame) cancelAnimationFrame(seekFrame);
      seekToSlider();
      this.dragging = false;
      this.refresh();
    });
    // The share dialog and the keys panel are fetched the first time they open.
    this.share.addEventListener('click', async () => {
      const { openShare } = await import('./zkv-share.js');
      openShare(this.page.linkNow(), () => this.awake());
      this.awake();
    });
    this.more.addEventListener('click', () => {
      const open = document.body.classList.toggle('more');
      this.more.setAttribute('aria-expanded', String(open));
      this.more.textContent = open ? 'less' : 'more';
    });
    document.getElementById('help-button').addEventListener('click', async () => {
      if (!this.keysFilled) {
        const { fillKeysPanel } = await import('./zkv-keys-panel.js');
        fillKeysPanel(document.getElementById('help-keys'));
        this.keysFilled = true;
      }
      this.help.showModal();
      this.awake();
    });
    this.help.addEventListener('close', () => this.awake());
    this.fullscreen.addEventListener('click', () => this.page.toggleFullscreen());
    document.addEventListener('fullscreenchange', () => this.refresh());
    for (const type of ['pointermove', 'pointerdown', 'wheel']) {
      window.addEventListener(type, () => this.awake(), { passive: true });
    }
    // Keys typed into the show leave the controls hidden; Tab brings them back.
    window.addEventListener('keydown', (event) => { if (event.key === 'Tab') this.awake(); });
    this.element.addEventListener('focusin', () => this.awake());
  }

  // Input: the controls show, and hide again after a while if the show is playing.
  awake() {
    // Hidden, the controls stood still: they catch up as they show.
    if (document.body.classList.contains('idle')) this.refresh();
    document.body.classList.remove('idle');
    clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => this.idle(), idleMs);
  }

  idle() {
    const playback = this.playback;
    const playing = playback.phase === 'playing' && !playback.paused;
    if (playing && !document.querySelector('dialog[open]') && !this.element.contains(document.activeElement)) {
      document.body.classList.add('idle');
    } else {
      this.idleTimer = setTimeout(() => this.idle(), idleMs);
    }
  }

  // The playback moved: the controls follow it soon, at most every refreshMs, and not at all
  // while hidden (they catch up when they show again).
  refreshSoon() {
    // What the play button says is told at once.
    const playback = this.playback;
    const playing = playback.phase === 'playing' && !playback.paused;
    if (playing !== this.shownPlaying || playback.phase !== this.shownPhase) {
      this.refresh();
      return;
    }
    if (this.refreshTimer || document.body.classList.contains('idle')) return;
    const wait = Math.max(0, this.lastRefresh + refreshMs - performance.now());
    this.refreshTimer = setTimeout(() => this.refresh(), wait);
  }

  refresh() {
    clearTimeout(this.refreshTimer);
    this.refreshTimer = 0;
    this.lastRefresh = performance.now();
    const playback = this.playback;
    const playing = playback.phase === 'playing' && !playback.paused;
    this.shownPlaying = playing;
    this.shownPhase = playback.phase;
    const label = playback.phase === 'ended' ? 'play again' : playing ? 'pause' : 'play';
    setText(this.play, label);
    setAttribute(this.mute, 'aria-pressed', String(playback.muted));
    setText(this.mute, playback.muted ? 'unmute' : 'mute');
    if (Number(this.volume.value) !== playback.volume) this.volume.value = String(playback.volume);
    setAttribute(this.volume, 'aria-valuetext', `${playback.volume}%${playback.muted ? ', muted' : ''}`);
    const full = Boolean(document.fullscreenElement);
    setAttribute(this.fullscreen, 'aria-pressed', String(full));
    setText(this.fullscreen, full ? 'leave full screen' : 'full screen');
    const frame = Math.max(0, playback.paintedFrame);
    const scene = playback.sceneAt(frame * frameCycles);
    for (const { button, mark } of this.sceneButtons) {
      setAttribute(button, 'aria-current', String(Boolean(scene) && scene.name === mark.name));
    }
    if (!this.dragging) {
      // Past the first pass the timeline stands at its end and the time goes on.
      const value = String(Math.min(frame, this.passFrames));
      if (this.timeline.value !== value) this.timeline.value = value;
      this.showTime(frame * frameCycles, scene);
    }
  }

  showTime(cycle, scene = this.playback.sceneAt(cycle)) {
    const time = timeOf(cycle);
    setText(this.time, time);
    setAttribute(this.timeline, 'aria-valuetext', scene ? `${time}, ${scene.name}` : time);
  }
}
