// SPDX-License-Identifier: GPL-2.0-or-later
// The show's words for a screen reader, in a polite live region: the scene's name when it
// changes, each line of the title once it is typed, and the credits as they scroll by, in
// phrases of whole words. The words are read from the picture itself (the module gives the
// text cells of the frame on show) every few frames.
import { frameCycles } from './zkv-facts.js';

const sampleFrames = 12;       // the picture is read every 12 frames, 5 times a second
const textBytes = 25 * 41 + 1;
const creditsPhraseChars = 48;  // the credits are told in phrases of about this many characters
const columns = 40;

// How far `now` is `before` moved left (1 to 20 characters), or 0 if it is not.
function shiftOf(before, now) {
  for (let k = 1; k <= 20; k++) {
    const kept = before.slice(k);
    if (kept.trim() && kept === now.slice(0, columns - k)) return k;
  }
  return 0;
}

// Only what reads as words: tokens with a letter or a digit, spaces made single.
const wordsOf = (text) => text.split(/\s+/).filter((token) => /[A-Za-z0-9]/.test(token)).join(' ');

export class Words {
  constructor(playback, region) {
    this.playback = playback;
    this.region = region;
    this.spoken = [];  // everything told so far, in order (the page's tests read it)
    this.rows = null;
    this.changing = new Set();  // rows that changed at the last reading
    this.told = [];             // per row, the text last told
    this.credits = '';
    this.scrolling = new Set();  // rows seen scrolling since the last jump
    this.scene = null;
    this.lastFrame = -1;
    this.memory = 0;
    playback.addEventListener('change', () => this.follow());
  }

  say(text) {
    if (!text) return;
    this.spoken.push(text);
    this.region.textContent = text;
  }

  follow() {
    const playback = this.playback;
    if (playback.phase !== 'playing' && playback.phase !== 'ended') return;
    const frame = playback.paintedFrame;
    const jumped = frame < this.lastFrame || frame > this.lastFrame + 4 * sampleFrames;
    if (!jumped && frame < this.lastFrame + sampleFrames) return;
    this.lastFrame = frame;
    const scene = playback.sceneAt(frame * frameCycles);
    if (scene && scene.name !== this.scene) this.say(`scene: ${scene.name}`);
    this.scene = scene ? scene.name : null;
    this.read(jumped);
  }

  read(jumped) {
    const m = this.playback.module;
    if (!this.memory) this.memory = m._malloc(textBytes);
    if (m._zkv_shown_text(this.playback.run.h, this.memory, textBytes) < 0) return;
    const rows = m.UTF8ToString(this.memory).split('\n').slice(0, 25);
    if (jumped || !this.rows) {
      this.rows = rows;
      this.changing = new Set(rows.keys());
      this.told = rows.map(() => '');
      this.credits = '';
      this.scrolling = new Set();
      return;
    }
    const changing = new Set();
    rows.forEach((now, row) => {
      const before = this.rows[row];
      if (now === before) {
        // A row that has stopped changing has been typed: tell what is new in it.
        if (this.changing.has(row)) this.tellRow(row, now);
        return;
      }
      const k = shiftOf(before, now);
      if (k > 0) {
        // A row seen scrolling for the first time is told whole, then what comes in.
        this.credits += this.scrolling.has(row) ? now.slice(columns - k) : now;
        this.scrolling.add(row);
      } else {
        changing.add(row);
      }
    });
    this.rows = rows;
    this.changing = changing;
    this.tellCredits(false);
  }

  tellRow(row, text) {
    const words = wordsOf(text);
    const told = this.told[row];
    if (!words || words === told) return;
    this.told[row] = words;
    this.say(told && words.startsWith(told) ? words.slice(told.length).trim() : words);
  }

  // The credits so far, up to the last whole word, once there is a phrase's worth.
  tellCredits(all) {
    const text = this.credits.replace(/\s+/g, ' ').trimStart();
    if (!all && text.length < creditsPhraseChars) return;
    const end = all ? text.length : text.lastIndexOf(' ');
    if (end <= 0) return;
    this.say(wordsOf(text.slice(0, end)));
    this.credits = text.slice(end);
  }
}
