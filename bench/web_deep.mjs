// The live demo's pace at every place, in both web builds: a paced run (70
// steps a second) on the canvas of headless Chromium, its steps counted at
// every animation frame. For each place: the steps a second over the
// stretch of doubles, and past the change to the deep engine (whose
// reference is made in the background while the first steps play), and the
// longest time the steps stood still.
// Usage: node bench/web_deep.mjs [CORES [PLACE...]]   (after scripts/web.sh
// --build and a native Release build in build/). CORES pins the browser to
// the first CORES cores (taskset); the page then sees as many.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Native, OpenPage, StartBrowser, StartServer, TempDir } from '../tests/web/harness.mjs';

const cores = Number(process.argv[2] || 0);
if (cores > 0) {
  const wrapper = path.join(TempDir('zoomplay-bench-'), 'chromium');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c 0-${cores - 1} chromium "$@"\n`, { mode: 0o755 });
  process.env.CHROMIUM = wrapper;
}
// The demo's own list of its places, from its message for an unknown one.
const listed = Native('zoomplay', ['--demo', '--place', '?']).err.match(/places: (.*)/)[1].trim().split(', ');
const places = process.argv.length > 3 ? process.argv.slice(3) : listed;
// Doubles end about 4,550 to 4,700 steps in; the deep engine takes over
// 1,868 steps before, from about step 2,690.
const kDoublesFrom = 300, kDoublesTo = 2500;
const kDeepFrom = 2900, kDeepTo = 3600;
const kPlaceOfDoubles = 1500;

const server = await StartServer();
const browser = await StartBrowser();

async function Paced(build, place, steps) {
  const page = await OpenPage(browser, server.address, 'build=' + build);
  const { samples, threads } = await page.evaluate(async ({ place, steps }) => {
    const samples = [];
    let going = true;
    const Sample = (t) => { samples.push([t, zoomplay.step()]); if (going) requestAnimationFrame(Sample); };
    const ended = zoomplay.start(['--demo', '--place', place, '--seed', '1', '--max-steps', String(steps)], {});
    requestAnimationFrame(Sample);
    const result = await ended;
    going = false;
    if (result.exitCode !== 0) throw new Error(result.err.join('\n') + result.crash);
    return { samples, threads: navigator.hardwareConcurrency };
  }, { place, steps });
  await page.context().close();
  const At = (step) => (samples.find((s) => s[1] >= step) || samples[samples.length - 1])[0];
  const Rate = (from, to) => (to - from) / (At(to) - At(from)) * 1000;
  let still = 0, stillAt = 0;
  let since = samples[0][0];
  for (let i = 1; i < samples.length; ++i) {
    if (samples[i][1] === samples[i - 1][1]) continue;
    if (samples[i - 1][1] > 1 && samples[i][0] - since > still) {
      still = samples[i][0] - since;
      stillAt = samples[i - 1][1];
    }
    since = samples[i][0];
  }
  return { doubles: Rate(kDoublesFrom, Math.min(kDoublesTo, steps)), deep: steps > kDeepTo ? Rate(kDeepFrom, kDeepTo) : NaN,
           still, stillAt, threads };
}

console.log(`live demo, paced at 70 steps a second, steps ${kDoublesFrom}-${kDoublesTo} (doubles) and ` +
            `${kDeepFrom}-${kDeepTo} (deep engine)${cores ? `, browser on ${cores} cores` : ''}:`);
console.log('place        build  doubles steps/s  deep steps/s  longest stand-still ms (after step)  cores seen');
for (const place of places) {
  const deep = !['seahorses', 'minibrot', 'dendrite', 'needle'].includes(place);
  for (const build of ['st', 'mt']) {
    const r = await Paced(build, place, deep ? kDeepTo + 10 : kPlaceOfDoubles);
    console.log(`${place.padEnd(12)} ${build.padEnd(6)} ${r.doubles.toFixed(1).padStart(15)} ` +
                `${(deep ? r.deep.toFixed(1) : '-').padStart(13)} ${r.still.toFixed(0).padStart(23)} ${('(' + r.stillAt + ')').padStart(12)} ${String(r.threads).padStart(11)}`);
  }
}
await browser.close();
server.stop();
console.log(`(${os.cpus().length} cores on this machine)`);
