// SPDX-License-Identifier: GPL-2.0-or-later
// Keys: a browser's key event as the host's key (HostKey, the character a character key types
// on a US keyboard, the PC's own layout) and its modifier bits, as the window's key router
// takes them.
import { HostKey, Modifier } from './zkv-facts.js';

const namedCodes = {
  Enter: HostKey.enter, NumpadEnter: HostKey.enter, Escape: HostKey.escape,
  Backspace: HostKey.backspace, Tab: HostKey.tab, ArrowLeft: HostKey.left,
  ArrowRight: HostKey.right, ArrowUp: HostKey.up, ArrowDown: HostKey.down, Home: HostKey.home,
  End: HostKey.end, PageUp: HostKey.page_up, PageDown: HostKey.page_down,
  Insert: HostKey.insert, Delete: HostKey.delete_key, ShiftLeft: HostKey.shift,
  ShiftRight: HostKey.shift, ControlLeft: HostKey.ctrl, ControlRight: HostKey.ctrl,
  AltLeft: HostKey.alt, AltRight: HostKey.alt, Pause: HostKey.pause,
};
// What each character key types unshifted.
const characterCodes = {
  Space: ' ', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
  Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/', Backquote: '`',
  NumpadDivide: '/', NumpadMultiply: '*', NumpadSubtract: '-', NumpadAdd: '+',
  NumpadDecimal: '.',
};

// [hostKey, character code] of a keydown or keyup event.
export function hostKeyOf(event) {
  const code = event.code;
  if (code in namedCodes) return [namedCodes[code], 0];
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return [HostKey.character, match[1].toLowerCase().charCodeAt(0)];
  match = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (match) return [HostKey.character, match[1].charCodeAt(0)];
  if (code in characterCodes) return [HostKey.character, characterCodes[code].charCodeAt(0)];
  match = /^F([0-9]+)$/.exec(code);
  if (match && `f${match[1]}` in HostKey) return [HostKey[`f${match[1]}`], 0];
  return [HostKey.other, 0];
}

export const modifiersOf = (event) => (event.shiftKey ? Modifier.shift : 0) |
  (event.ctrlKey ? Modifier.ctrl : 0) | (event.altKey ? Modifier.alt : 0) |
  (event.getModifierState && event.getModifierState('CapsLock') ? Modifier.capsLock : 0) |
  (event.repeat ? Modifier.repeat : 0);

export const isModifier = (hostKey) =>
  hostKey === HostKey.shift || hostKey === HostKey.ctrl || hostKey === HostKey.alt;
