// The machine's facts and the numbers the page and the module share: the timer's rate, a
// frame's cycles, the sound's rate, the run's states, the window's actions, the player's
// commands, the host's keys and the modifier bits; and the conversions between samples,
// cycles and frames that follow from them.
export const timerHz = 1193182;
export const sampleRateHz = 48000;
export const frameCycles = 19912;
export const RunState = { ready: 0, running: 1, waiting: 2, ended: 3, abandoned: 4 };
export const WindowAction = { none: 0, fullscreen: 1, screenshot: 2, player: 3 };
// The player's commands, numbered as the host's PlayerCommand.
export const PlayerCommands = ['pause', 'step_frame', 'step_back', 'back_short', 'forward_short',
  'back_long', 'forward_long', 'next_scene', 'previous_scene', 'restart', 'fast_forward_on',
  'fast_forward_off', 'slower', 'faster', 'mute', 'volume_up', 'volume_down'];
// The desktop keys the show's keyboard tells apart, numbered as the host's HostKey.
export const HostKey = {
  other: 0, character: 1, enter: 2, escape: 3, backspace: 4, tab: 5, left: 6, right: 7,
  up: 8, down: 9, home: 10, end: 11, page_up: 12, page_down: 13, insert: 14, delete_key: 15,
  f1: 16, f11: 26, shift: 28, ctrl: 29, alt: 30, pause: 31,
};
export const Modifier = { shift: 1, ctrl: 2, alt: 4, capsLock: 8, repeat: 16 };
export const maxSeconds = 86400;  // a day of emulated time
export const maxCycle = maxSeconds * timerHz;

// Sample n stands at cycle n * timerHz / sampleRateHz.
export const cycleOfSample = (n) => Math.floor((n * timerHz) / sampleRateHz);
export const firstSampleAt = (cycle) => Math.ceil((cycle * sampleRateHz) / timerHz);
export const frameAtOrAfter = (cycle) => Math.ceil(cycle / frameCycles) * frameCycles;
