// The page's demo to its first picture: zoomplay --demo --headless
// --max-steps 1 --seed N in the page, from the program's start to its end
// (the instance and its workers are made before), for N = 1..RUNS; the
// minimum and the median, per build.
// Then the visitor's wait: from a click on the poster's Play to the first
// picture on the canvas, on a fresh page, once the page has settled and
// once with Play pressed as soon as the page has loaded.
// Usage: node bench/web_startup.mjs [RUNS] [BUILDS]   (defaults: 21, st,mt;
// after scripts/web.sh --build; ZOOMPLAY_SITE names another site)
import { OpenPage, StartBrowser, StartServer } from '../tests/web/harness.mjs';

const runs = Number(process.argv[2] || 21);
const builds = (process.argv[3] || 'st,mt').split(',');
const server = await StartServer();
const browser = await StartBrowser();
for (const build of builds) {
  const page = await OpenPage(browser, server.address, 'build=' + build);
  const times = [];
  for (let seed = 1; seed <= runs; ++seed) {
    times.push(await page.evaluate(async (seed) => {
      const result = await zoomplay.start(['--demo', '--headless', '--max-steps', '1', '--seed', String(seed)], {});
      if (result.exitCode !== 0) throw new Error(result.err.join('\n'));
      const run = zoomplay.lastRun();
      return run.endedAt - run.host.attachedAt;
    }, seed));
  }
  await page.context().close();
  times.sort((a, b) => a - b);
  const median = times[Math.floor((times.length - 1) / 2)];
  console.log(`page ${build}: demo to its first picture, seeds 1..${runs}: min ${times[0].toFixed(1)} ms, ` +
              `median ${median.toFixed(1)} ms`);
}

function Summary(times) {
  times.sort((a, b) => a - b);
  return `min ${times[0].toFixed(0)} ms, median ${times[Math.floor((times.length - 1) / 2)].toFixed(0)} ms, ` +
         `max ${times[times.length - 1].toFixed(0)} ms`;
}
const visits = Math.max(3, Math.min(runs, 11));
for (const build of builds) {
  for (const settled of [true, false]) {
    const times = [];
    for (let i = 0; i < visits; ++i) {
      const page = await OpenPage(browser, server.address, `build=${build}&seed=${i + 1}`, { width: 1280, height: 800 });
      if (settled) await page.evaluate(() => zoomplay.preload());
      times.push(await page.evaluate(async () => {
        const t0 = performance.now();
        document.getElementById('big-play').click();
        await new Promise((resolve) => {
          const Watch = () => {
            const run = zoomplay.current();
            if (run && run.host.shown >= 1) resolve(); else requestAnimationFrame(Watch);
          };
          requestAnimationFrame(Watch);
        });
        return performance.now() - t0;
      }));
      await page.context().close();
    }
    console.log(`page ${build}: Play to the first picture, ${settled ? 'settled page' : 'Play at load'}, ` +
                `${visits} visits: ${Summary(times)}`);
  }
}
await browser.close();
server.stop();
