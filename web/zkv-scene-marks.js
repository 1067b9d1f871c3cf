// SPDX-License-Identifier: GPL-2.0-or-later
// The scenes of the show's first pass, { cycle, name } of each start, and the cycle the second
// pass starts at: the timeline's marks and the scene buttons. Found by running a probe of the
// show through the module, before the page's own run exists (only one run at a time may wait for
// the page), a slice at a time so that the page stays responsive.
// Temporary: these are facts of the show; once the module hands them out directly, this probe
// goes.
import { RunState, timerHz } from './zkv-facts.js';
import { Run } from './zkv-run.js';

// The probe runs in slices of 4 emulated seconds (a few milliseconds each), keeping no sound.
const sliceCycles = 4 * timerHz;
const noSamples = Number.MAX_SAFE_INTEGER;

export async function firstPassScenes(module) {
  const marks = [];
  const probe = new Run(module, (text) => {
    for (const line of text.split('\n')) {
      if (!line.includes('"scene"')) continue;
      const event = JSON.parse(line);
      if (event.event === 'scene') marks.push({ cycle: event.cycle, name: event.name });
    }
  }, module._zkv_create(0));
  try {
    let target = 0;
    // The second pass starts with the scene the first started with.
    while (probe.state === RunState.waiting && !(marks.length > 1 && marks[marks.length - 1].name === marks[0].name)) {
      target += sliceCycles;
      probe.advance(target, noSamples);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } finally {
    probe.destroy();
  }
  const second = marks.findIndex((mark, i) => i > 0 && mark.name === marks[0].name);
  if (second < 0) return { marks, passCycles: 0 };
  return { marks: marks.slice(0, second), passCycles: marks[second].cycle };
}
