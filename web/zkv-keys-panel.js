// SPDX-License-Identifier: GPL-2.0-or-later
// The keys panel: every key that acts on the window or the player, as the C++ key table gives
// them (hostKeyActions), one row for each thing they do, in the order a reader looks for them.
// Only the words are the page's: the keys themselves come from the table.
import { hostKeyActions } from './zkv-facts.js';

// What each window action and player command does, on the page.
const words = {
  pause: 'pause or play on',
  step_frame: 'while paused: one frame on',
  step_back: 'while paused: one frame back',
  forward_short: '10 seconds on',
  back_short: '10 seconds back',
  forward_long: '1 minute on',
  back_long: '1 minute back',
  next_scene: 'the next scene',
  previous_scene: 'the start of this scene (the one before within its first 2 seconds)',
  restart: 'back to the very beginning',
  mute: 'mute or unmute',
  volume_up: 'volume up by 10%',
  volume_down: 'volume down by 10%',
  toggle_fullscreen: 'full screen (also a double click on the picture)',
  screenshot: 'save the picture as a PNG file',
  fast_forward_on: 'fast forward: the window\'s only, the page plays at 1×',
  slower: 'slower: the window\'s only, the page plays at 1×',
  faster: 'faster: the window\'s only, the page plays at 1×',
};
const order = Object.keys(words);

// [{ keys: ['Pause', 'Alt+P'], does: 'pause or play on' }], every key of the table once.
export function keyRows(actions = hostKeyActions) {
  const rows = new Map();
  for (const { keys, action, command } of actions) {
    const what = action === 'player' ? command : action;
    if (!rows.has(what)) rows.set(what, { keys: [], does: words[what] || what.replace(/_/g, ' ') });
    rows.get(what).keys.push(keys);
  }
  const rank = (what) => (order.includes(what) ? order.indexOf(what) : order.length);
  return [...rows].sort((a, b) => rank(a[0]) - rank(b[0])).map(([, row]) => row);
}

// Fills the table body `body` with a row for each, before the rows already there.
export function fillKeysPanel(body) {
  const first = body.firstChild;
  for (const { keys, does } of keyRows()) {
    const row = document.createElement('tr');
    const th = document.createElement('th');
    th.textContent = keys.join(', ');
    const td = document.createElement('td');
    td.textContent = does;
    row.append(th, td);
    body.insertBefore(row, first);
  }
}
