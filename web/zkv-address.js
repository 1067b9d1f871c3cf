// SPDX-License-Identifier: GPL-2.0-or-later
// The address follows the playback: #t=SECONDS while the show plays, #t=SECONDS&paused while it
// is paused, replaced in place (no history entry per moment), so that the address bar, a
// bookmark or a copied link opens the moment on show. The seconds name the middle of the frame
// on show, to the millisecond, so that the link opens that very frame.
import { frameCycles, timerHz } from './zkv-facts.js';

// While playing, the address is renewed at most this often.
const playingRefreshMs = 1000;

export class Address {
  constructor(playback) {
    this.playback = playback;
    this.lastPaused = null;
    this.lastFrame = -1;
    this.lastWrite = 0;
    playback.addEventListener('change', () => this.follow());
  }

  // The link to the moment on show, paused or not as the show is.
  linkNow() {
    const url = new URL(location.href);
    url.hash = this.hashNow();
    return url.href;
  }

  hashNow() {
    const playback = this.playback;
    const frame = Math.max(0, playback.paintedFrame);
    const seconds = ((frame * frameCycles + frameCycles / 2) / timerHz).toFixed(3).replace(/\.?0+$/, '');
    const parts = [`t=${seconds}`];
    if (playback.paused || playback.phase !== 'playing') parts.push('paused');
    if (/(^#|&)debug(&|$)/.test(location.hash)) parts.push('debug');
    return `#${parts.join('&')}`;
  }

  follow() {
    const playback = this.playback;
    if (playback.phase !== 'playing') return;
    const paused = playback.paused;
    const frame = playback.paintedFrame;
    const now = performance.now();
    // A pause, a resume or a jump is written at once; the playing clock once a second.
    const jumped = Math.abs(frame - this.lastFrame) > 90;
    if (paused === this.lastPaused && !jumped && (paused ? frame === this.lastFrame : now - this.lastWrite < playingRefreshMs)) return;
    this.lastPaused = paused;
    this.lastFrame = frame;
    this.lastWrite = now;
    const hash = this.hashNow();
    if (hash !== location.hash) history.replaceState(history.state, '', hash);
  }
}
