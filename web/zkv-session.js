// SPDX-License-Identifier: GPL-2.0-or-later
// The show as the system's media: its title and the play, pause and seek buttons of a lock
// screen, headset or keyboard (Media Session), and the screen kept awake while it plays (a
// screen wake lock, let go when it pauses, ends or the tab is hidden).
import { frameCycles, timerHz } from './zkv-facts.js';

export class Session {
  // playback: the page's Playback; passCycles: the length of the show's first pass.
  constructor(playback, passCycles) {
    this.playback = playback;
    this.passCycles = passCycles;
    this.lock = null;
    this.wantLock = false;
    this.state = '';
    this.lastFrame = -1;
    const session = navigator.mediaSession;
    if (session) {
      session.metadata = new MediaMetadata({
        title: 'ZU KLOMB VRANT',
        artwork: [{ src: new URL('zuklombvrant.svg', location.href).href, sizes: '64x64', type: 'image/svg+xml' }],
      });
      const handlers = {
        play: () => { if (!playback.activate()) playback.setPaused(false); },
        pause: () => playback.setPaused(true),
        stop: () => playback.setPaused(true),
        seekbackward: () => playback.command('back_short'),
        seekforward: () => playback.command('forward_short'),
        seekto: (details) => playback.moveTo(Math.round(details.seekTime * timerHz)),
        previoustrack: () => playback.command('previous_scene'),
        nexttrack: () => playback.command('next_scene'),
      };
      for (const [action, handler] of Object.entries(handlers)) {
        try {
          session.setActionHandler(action, handler);
        } catch { /* an action this browser does not know */ }
      }
    }
    playback.addEventListener('change', () => this.follow());
    document.addEventListener('visibilitychange', () => this.follow());
  }

  follow() {
    const playback = this.playback;
    const playing = playback.phase === 'playing' && !playback.paused && !playback.hidden;
    const state = playing ? 'playing' : playback.phase === 'ready' ? 'none' : 'paused';
    const frame = Math.max(0, playback.paintedFrame);
    const session = navigator.mediaSession;
    // The position is told on every change of state and jump; the system carries it on.
    if (session && (state !== this.state || Math.abs(frame - this.lastFrame) > 90)) {
      session.playbackState = state;
      const position = (frame * frameCycles) / timerHz;
      try {
        session.setPositionState({
          duration: Math.max(this.passCycles / timerHz, position), playbackRate: 1, position,
        });
      } catch { /* setPositionState unknown here */ }
    }
    this.state = state;
    this.lastFrame = frame;
    const wanted = playing && document.visibilityState === 'visible';
    if (wanted !== this.wantLock || (wanted && !this.lock)) this.setLock(wanted);
  }

  async setLock(wanted) {
    this.wantLock = wanted;
    if (!navigator.wakeLock) return;
    if (wanted && !this.lock) {
      this.lock = 'asking';
      try {
        const lock = await navigator.wakeLock.request('screen');
        lock.addEventListener('release', () => { if (this.lock === lock) this.lock = null; });
        this.lock = lock;
        if (!this.wantLock) this.setLock(false);
      } catch {
        this.lock = null;  // refused (a hidden tab, a battery saver): the screen may sleep
      }
    } else if (!wanted && this.lock && this.lock !== 'asking') {
      const lock = this.lock;
      this.lock = null;
      lock.release().catch(() => {});
    }
  }

  // Whether the screen is held awake now (for the page's tests).
  get locked() { return Boolean(this.lock && this.lock !== 'asking'); }
}
