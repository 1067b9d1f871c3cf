// The scenes of the show's first pass, { cycle, name } of each start, and the cycle the second
// pass starts at: the timeline's marks and the scene buttons. Found by running a probe of the
// show through the module, scene by scene, before the page's own run exists (only one run at a
// time may wait for the page), a slice at a time so that the page stays responsive.
// Temporary: these are facts of the show; once the module hands them out directly, this probe
// goes.
import { RunState, timerHz } from './zkv-facts.js';
import { Run } from './zkv-run.js';

const sceneSearchCycles = 600 * timerHz;  // scenes are at most a minute or so apart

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
    let after = 0;
    // The second pass starts with the scene the first started with.
    while (probe.state === RunState.waiting && !(marks.length > 1 && marks[marks.length - 1].name === marks[0].name)) {
      const { landing } = probe.advanceToScene(after, after + sceneSearchCycles);
      if (landing < 0) break;
      after = landing;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } finally {
    probe.destroy();
  }
  const passEnd = marks.length > 1 ? marks.pop().cycle : 0;
  return { marks, passCycles: passEnd };
}
