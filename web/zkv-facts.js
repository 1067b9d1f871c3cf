// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's facts and the numbers the page and the module share, all from the C++ (the
// build writes zkv-machine-facts.js from it): the timer's rate, a frame's cycles, the sound's
// rate, the page's reach, the run's states, the window's actions, the player's commands and
// moves, the host's keys and the modifier bits, and the keys that act on the window or the
// player (for a help panel), the scenes of the show's first pass and its length (for the
// timeline); and the conversions between samples, cycles and frames.
import facts from './zkv-machine-facts.js';

// { name: number } of a list of names numbered from 0, as the C++ enums are.
const numbered = (names) => Object.freeze(Object.fromEntries(names.map((name, i) => [name, i])));

export const timerHz = facts.timer_hz;
export const sampleRateHz = facts.sample_rate_hz;
export const frameCycles = facts.frame_cycles;
// How long the player's status line stays on the picture, as in the window.
export const statusMs = facts.status_ms;
export const screenWidth = facts.screen_width;
export const screenHeight = facts.screen_height;
export const RunState = numbered(facts.run_states);
export const HostAction = numbered(facts.host_actions);
// The player's commands by number, and their numbers by name.
export const PlayerCommands = Object.freeze(facts.player_commands.slice());
export const PlayerCommand = numbered(facts.player_commands);
export const PlayerMove = numbered(facts.player_moves);
export const HostKey = numbered(facts.host_keys);
export const Modifier = Object.freeze({
  shift: facts.modifiers.shift, ctrl: facts.modifiers.ctrl, alt: facts.modifiers.alt,
  capsLock: facts.modifiers.caps_lock, repeat: facts.modifiers.repeat,
});
// [{ keys: 'Alt+P', action: 'player', command: 'pause' }, { keys: 'F11', action: ... }]
export const hostKeyActions = Object.freeze(facts.host_key_actions.map((entry) => Object.freeze({ ...entry })));
// The scenes of the first pass, { cycle, name } of each start, and the cycle the second pass
// starts at: the timeline's marks and the scene buttons.
export const firstPass = Object.freeze({
  marks: Object.freeze(facts.first_pass.marks.map((mark) => Object.freeze({ ...mark }))),
  passCycles: facts.first_pass.pass_cycles,
});
export const maxSeconds = facts.max_seconds;
export const maxCycle = maxSeconds * timerHz;

// Sample n stands at cycle n * timerHz / sampleRateHz.
export const cycleOfSample = (n) => Math.floor((n * timerHz) / sampleRateHz);
export const firstSampleAt = (cycle) => Math.ceil((cycle * sampleRateHz) / timerHz);
