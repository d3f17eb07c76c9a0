// The cost of a playback step in WebAssembly against the native player, and
// the live demo's rate in both web builds. Every figure is the best of the
// repeats; a run's start-up is taken out by subtracting a one-step run.
// Usage: node bench/web.mjs [REPEATS]   (after scripts/web.sh --build and
// a native Release build in build/)
import { performance } from 'node:perf_hooks';
import {
  Native, OpenPage, ReadFiles, StartBrowser, StartServer, TempDir,
} from '../tests/web/harness.mjs';

const repeats = Number(process.argv[2] || 5);
const steps = 4000;
const dir = TempDir('zoomplay-web-bench-');
Native('zoomsample', ['--noise', '--steps', String(steps), dir], dir);
const files = ReadFiles(dir);

function Best(measure) {
  let best = Infinity;
  for (let i = 0; i < repeats; ++i) best = Math.min(best, measure());
  return best;
}

function NativeMs(args) {
  return Best(() => {
    const t = performance.now();
    const run = Native('zoomplay', args, dir);
    if (run.exitCode !== 0) throw new Error(run.err);
    return performance.now() - t;
  });
}

const server = await StartServer();
const browser = await StartBrowser();

async function WebMs(build, args, withFiles) {
  const page = await OpenPage(browser, server.address, 'build=' + build);
  // Base64: the recording is megabytes, too many for a list of numbers.
  const payload = {};
  for (const [name, bytes] of Object.entries(withFiles ? files : {})) payload[name] = bytes.toString('base64');
  let best = Infinity;
  for (let i = 0; i < repeats; ++i) {
    best = Math.min(best, await page.evaluate(async ({ args, payload }) => {
      const f = {};
      for (const [name, text] of Object.entries(payload)) f[name] = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      // From the program's start to its end: the instance and its workers
      // are made before.
      const result = await zoomplay.start(args, f);
      if (result.exitCode !== 0) throw new Error(result.err.join('\n'));
      const run = zoomplay.lastRun();
      return run.endedAt - run.host.attachedAt;
    }, { args, payload }));
  }
  await page.context().close();
  return best;
}

const PerStep = (all, one, n) => ((all - one) / (n - 1)) * 1000;
const playback = ['--headless', '--seed', '1', 'zoom0001.fra'];
const first = [...playback.slice(0, -1), '--max-steps', '1', 'zoom0001.fra'];
const nativeStep = PerStep(NativeMs(playback), NativeMs(first), steps);
console.log(`playback step (heaviest recording, ${steps} steps, headless):`);
console.log(`  native            ${nativeStep.toFixed(2)} µs`);
for (const build of ['st', 'mt']) {
  const step = PerStep(await WebMs(build, playback, true), await WebMs(build, first, true), steps);
  console.log(`  wasm ${build}           ${step.toFixed(2)} µs  (${(step / nativeStep).toFixed(2)} times native)`);
}

const demoSteps = 2000;
const demo = (n) => ['--headless', '--demo', '--seed', '3', '--max-steps', String(n)];
const nativeDemo = PerStep(NativeMs(demo(demoSteps)), NativeMs(demo(1)), demoSteps);
console.log(`live demo step (${demoSteps} steps, headless):`);
console.log(`  native            ${nativeDemo.toFixed(1)} µs`);
for (const build of ['st', 'mt']) {
  const step = PerStep(await WebMs(build, demo(demoSteps), false), await WebMs(build, demo(1), false), demoSteps);
  console.log(`  wasm ${build}           ${step.toFixed(1)} µs  (${(step / nativeDemo).toFixed(2)} times native)`);
}
console.log(`live demo on the canvas, --rate 0 (at most one picture per frame):`);
for (const build of ['st', 'mt']) {
  const args = ['--demo', '--seed', '3', '--rate', '0', '--max-steps', String(demoSteps)];
  const ms = await WebMs(build, args, false) - await WebMs(build, [...args.slice(0, -1), '1'], false);
  console.log(`  wasm ${build}           ${(demoSteps / ms * 1000).toFixed(0)} steps/s`);
}
await browser.close();
server.stop();
