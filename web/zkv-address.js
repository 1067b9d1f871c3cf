// SPDX-License-Identifier: GPL-2.0-or-later
// The address follows the playback: #t=SECONDS while the show plays, #t=SECONDS&paused while it
// is paused, replaced in place (no history entry per moment), so that the address bar, a
// bookmark or a copied link opens the moment on show. The seconds name the middle of the frame
// on show, to the millisecond, so that the link opens that very frame.
//
// Each write of the address is a same-document navigation in the browser (its navigation
// state, its loading state and its own window's repaint): about 2% of a core when written once
// a second, about a point when written every ten seconds. So while the show plays the address
// is renewed only once a minute (for a browser that is killed without a word), and at once
// whenever it may be read or kept: a pause, a resume, a jump, and the page losing focus (the
// address bar, a menu, another window) or being hidden or left. The page's own "copy link"
// reads the moment on show, never the address.
import { frameCycles, timerHz } from './zkv-facts.js';

// While playing, the address is renewed at most this often.
const playingRefreshMs = 60000;

export class Address {
  constructor(playback) {
    this.playback = playback;
    this.lastPaused = null;
    this.lastFrame = -1;  // the frame last written
    this.seenFrame = -1;  // the frame at the last change heard
    this.lastWrite = 0;
    playback.addEventListener('change', () => this.follow());
    const catchUp = () => this.follow(true);
    window.addEventListener('blur', catchUp);
    window.addEventListener('pagehide', catchUp);
    document.addEventListener('visibilitychange', catchUp);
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

  // now: the address is wanted as it stands (the page loses focus or is hidden).
  follow(now = false) {
    const playback = this.playback;
    if (playback.phase !== 'playing') return;
    const paused = playback.paused;
    const frame = playback.paintedFrame;
    const time = performance.now();
    // A pause, a resume or a jump is written at once; the playing clock every few seconds.
    // Playing, the frame moves by a few at each change heard: a move of more is a jump.
    const jumped = Math.abs(frame - this.seenFrame) > 90;
    this.seenFrame = frame;
    const stale = now ? frame !== this.lastFrame : time - this.lastWrite >= playingRefreshMs;
    if (paused === this.lastPaused && !jumped && (paused ? frame === this.lastFrame : !stale)) return;
    this.lastPaused = paused;
    this.lastFrame = frame;
    this.lastWrite = time;
    const hash = this.hashNow();
    if (hash !== location.hash) history.replaceState(history.state, '', hash);
  }
}
