// The page's deep demo against the native one: the places past double
// precision, their reference orbit made with the page's own GMP and MPFR,
// in both builds.
// Usage: node tests/web/deep.mjs [NAME-FILTER]
import {
  Check, CheckEqual, CheckSameAsNative, Native, OpenPage, PageState, PlayInPage, ReadIndexedPng, RunTestsAndExit,
  StartBrowser, StartServer, TempDir, test,
} from './harness.mjs';
import fs from 'node:fs';
import path from 'node:path';

function NativeLastFrame(args) {
  const dir = TempDir('zoomplay-web-deep-');
  const file = path.join(dir, 'last.png');
  const run = Native('zoomplay', ['--headless', ...args, '--last-frame', file], dir);
  Check(run.exitCode === 0, `native zoomplay ${args.join(' ')}: ${run.err}`);
  const png = ReadIndexedPng(file);
  fs.rmSync(dir, { recursive: true, force: true });
  return { png, finalLine: run.out.trim() };
}

const server = await StartServer();
const browser = await StartBrowser();

// Two deep places with their reference still in the making at step 700,
// and one shallow enough that its values come from the deep engine by the
// run's end (it changes over well before doubles run out).
const cases = [
  { place: 'window', seed: '5', steps: 700 },
  { place: 'dust', seed: '8', steps: 700 },
  { place: 'twins', seed: '2', steps: 3600 },
];

test('the page offers every place of the native demo', async () => {
  const native = Native('zoomplay', ['--demo', '--place', 'nowhere']);
  const page = await OpenPage(browser, server.address, 'build=st');
  const result = await PlayInPage(page, ['--demo', '--place', 'nowhere'], {});
  CheckEqual([result.exitCode, result.err.join('\n').trim()], [native.exitCode, native.err.trim()], 'unknown place');
  await page.context().close();
});

for (const { place, seed, steps } of cases) {
  test(`the deep demo at ${place} equals the native one after ${steps} steps in both builds`, async () => {
    const demo = ['--demo', '--place', place, '--seed', seed, '--max-steps', String(steps)];
    const native = NativeLastFrame(demo);
    for (const build of ['st', 'mt']) {
      const page = await OpenPage(browser, server.address, 'build=' + build);
      const result = await PlayInPage(page, [...demo, '--rate', '0'], {});
      CheckEqual([result.exitCode, result.finalLine, result.build, result.crash],
                 [0, native.finalLine, build, ''], `${place} in ${build}`);
      CheckSameAsNative(await PageState(page), native.png, `${place} in ${build}`);
      CheckEqual(page.errors, [], 'page errors');
      await page.context().close();
    }
  });
}

await RunTestsAndExit(browser, server);
