// The page in a real browser against the native player: the same frames,
// keys, files, messages, layout, builds, pace and GIF.
// Usage: node tests/web/run.mjs [NAME-FILTER]
import fs from 'node:fs';
import path from 'node:path';
import {
  Check, CheckEqual, CheckSameAsNative, CheckSameBytes, Native, OpenPage, PageState, PlayInPage, ReadFiles,
  ReadIndexedPng, RunTestsAndExit, StartBrowser, StartServer, TempDir, kHangMs, test,
} from './harness.mjs';

// How long a key press may take to reach the page before it is pressed
// again (a fresh page may not have the keyboard's focus for its first).
// Long enough for a loaded machine: a toggle pressed again too soon would
// undo the first.
const kPressAgainMs = 10000;

// ---- Fixture: two recordings made by zoomrec with one path file.
const recordings = TempDir('zoomplay-web-recordings-');
for (const [name, args] of [['zoom0001.fra', ['--steps', '300']],
                            ['zoom0002.fra', ['--steps', '200', '--center', '-0.1', '0.65', '--width', '0.5']]]) {
  const made = Native('zoomrec', [...args, '--path', 'dijuit.dat', name], recordings);
  Check(made.exitCode === 0, `zoomrec failed: ${made.err}`);
}
const files = ReadFiles(recordings);

// Native frames of a run: DIR/NNNNNN.png for every step.
function NativeFrames(args) {
  const dir = TempDir('zoomplay-web-frames-');
  const run = Native('zoomplay', ['--headless', ...args, '--export', dir + '/'], recordings);
  Check(run.exitCode === 0, `native zoomplay ${args.join(' ')}: ${run.err}`);
  return { dir, finalLine: run.out.trim(), frame: (step) => ReadIndexedPng(path.join(dir, String(step).padStart(6, '0') + '.png')) };
}

function NativeLastFrame(args, cwd) {
  const dir = TempDir('zoomplay-web-last-');
  const file = path.join(dir, 'last.png');
  const run = Native('zoomplay', ['--headless', ...args, '--last-frame', file], cwd || recordings);
  Check(run.exitCode === 0, `native zoomplay ${args.join(' ')}: ${run.err}`);
  return { png: ReadIndexedPng(file), finalLine: run.out.trim(), out: run.out };
}

const server = await StartServer();
const browser = await StartBrowser();
const Page = (query, viewport) => OpenPage(browser, server.address, query, viewport);

async function WaitForStep(page, step) {
  await page.waitForFunction((s) => zoomplay.step() >= s, step, { timeout: kHangMs, polling: 'raf' });
}

// ---- Playback, bit for bit
test('a recording plays bit-exactly at several steps, with scripted keys, in both builds', async () => {
  const keys = '20:up,20:up,20:up,60:down,90:down,90:down,150:up';
  const native = NativeFrames(['--seed', '11', '--keys', keys, '--max-steps', '240', 'zoom0001.fra']);
  for (const build of ['st', 'mt']) {
    const page = await Page('build=' + build);
    for (const steps of [1, 37, 120, 240]) {
      const result = await PlayInPage(page, ['--seed', '11', '--keys', keys, '--max-steps', String(steps), '--rate', '0',
                                             'zoom0001.fra'], files);
      CheckEqual([result.exitCode, result.finalLine, result.build], [0, native.finalLine, build], `run of ${steps}`);
      CheckSameAsNative(await PageState(page), native.frame(steps), `${build} step ${steps}`);
    }
    CheckEqual(page.errors, [], 'page errors');
    await page.context().close();
  }
});

test('paced playback shows the same frames as unpaced', async () => {
  const native = NativeLastFrame(['--seed', '4', '--max-steps', '90', 'zoom0002.fra']);
  const page = await Page('');
  const result = await PlayInPage(page, ['--seed', '4', '--max-steps', '90', 'zoom0002.fra'], files);
  CheckEqual([result.exitCode, result.finalLine], [0, native.finalLine], 'run');
  CheckSameAsNative(await PageState(page), native.png, 'paced');
  await page.context().close();
});

test('the live demo is bit-exact against the native demo in both builds', async () => {
  // A place of double depth, quick to play; tests/web/deep.mjs plays the
  // deep ones.
  const demo = ['--demo', '--place', 'minibrot', '--seed', '21', '--max-steps', '150'];
  const native = NativeLastFrame(demo, TempDir());
  for (const build of ['st', 'mt']) {
    const page = await Page('build=' + build);
    const result = await PlayInPage(page, [...demo, '--rate', '0'], {});
    CheckEqual([result.exitCode, result.finalLine, result.build], [0, native.finalLine, build], 'demo run');
    CheckSameAsNative(await PageState(page), native.png, `demo ${build}`);
    await page.context().close();
  }
});

// ---- Keys
async function StartInPage(page, args, given) {
  await page.focus('#area');
  const payload = {};
  for (const [name, bytes] of Object.entries(given || files)) payload[name] = Array.from(bytes);
  await page.evaluate(({ args, payload }) => {
    const f = {};
    for (const [name, bytes] of Object.entries(payload)) f[name] = new Uint8Array(bytes);
    window.ended = null;
    zoomplay.start(args, f).then((r) => { window.ended = r; });
  }, { args, payload });
}

// Presses a key until the run has taken it: a fresh page may not have the
// keyboard's focus for its first press.
async function PressTaken(page, key) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const before = await page.evaluate(() => zoomplay.lastRun().host.taken.length);
    await page.keyboard.press(key);
    try {
      await page.waitForFunction((n) => zoomplay.lastRun().host.taken.length > n, before, { timeout: kPressAgainMs, polling: 'raf' });
      return;
    } catch (e) { /* pressed again */ }
  }
  throw new Error(`${key} never reached the player: ` + await page.evaluate(() => JSON.stringify({ step: zoomplay.step(), running: zoomplay.running(), taken: zoomplay.lastRun().host.taken.length, keys: zoomplay.lastRun().host.keys, active: document.activeElement.id })));
}

async function Ended(page) {
  await page.waitForFunction(() => window.ended !== null, null, { timeout: kHangMs });
  return page.evaluate(() => ({ exitCode: ended.exitCode, finalLine: ended.finalLine,
                                keys: zoomplay.takenKeyScript(zoomplay.lastRun()) }));
}

test('Up and Down change the palette as natively', async () => {
  const page = await Page('');
  await StartInPage(page, ['--seed', '8', '--max-steps', '280', 'zoom0001.fra']);
  await WaitForStep(page, 20);
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown']) await PressTaken(page, key);
  await WaitForStep(page, 70);
  for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp']) await PressTaken(page, key);
  const ended = await Ended(page);
  Check(ended.keys.split(',').length >= 10, `ten keys taken: ${ended.keys}`);
  const native = NativeLastFrame(['--seed', '8', '--keys', ended.keys, '--max-steps', '280', 'zoom0001.fra']);
  const plain = NativeLastFrame(['--seed', '8', '--max-steps', '280', 'zoom0001.fra']);
  Check(FirstDiff(native.png.palette, plain.png.palette) >= 0, 'the keys changed the palette');
  CheckSameAsNative(await PageState(page), native.png, 'after Up and Down');
  await page.context().close();
});

function FirstDiff(a, b) { for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i; return -1; }

// One recording: the order of a folder's listing is the file system's own,
// so with several the same draw may name another file natively.
const oneRecording = { 'dijuit.dat': files['dijuit.dat'], 'zoom0001.fra': files['zoom0001.fra'] };
const oneRecordingDir = TempDir();
for (const [name, bytes] of Object.entries(oneRecording)) fs.writeFileSync(path.join(oneRecordingDir, name), bytes);

test('Enter moves on to the next showing and Escape ends the run, as natively', async () => {
  const page = await Page('');
  await StartInPage(page, ['--seed', '5'], oneRecording);
  await WaitForStep(page, 30);
  await PressTaken(page, 'Enter');
  await WaitForStep(page, 80);
  await PressTaken(page, 'Escape');
  const ended = await Ended(page);
  Check(/^(\d+:enter,)+\d+:esc$/.test(ended.keys), `keys taken: ${ended.keys}`);
  const native = NativeLastFrame(['--seed', '5', '--keys', ended.keys], oneRecordingDir);
  CheckEqual([ended.exitCode, ended.finalLine], [0, native.finalLine], 'end');
  CheckSameAsNative(await PageState(page), native.png, 'after Enter and Escape');
  await page.context().close();
});

test('only the player keys are kept from the browser, and only while a run plays', async () => {
  const page = await Page('');
  const Prevented = () => page.evaluate(() => ['ArrowUp', 'ArrowDown', 'Enter', 'Escape', 'ArrowLeft', 'F5', 'F12', 'a']
    .map((key) => { const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
                    document.body.dispatchEvent(e); return e.defaultPrevented; }));
  CheckEqual(await Prevented(), [false, false, false, false, false, false, false, false], 'idle page');
  await StartInPage(page, ['--seed', '1', 'zoom0001.fra']);
  await WaitForStep(page, 2);
  CheckEqual(await Prevented(), [true, true, true, true, false, false, false, false], 'while playing');
  await Ended(page);
  await page.context().close();
});

// ---- Files and messages
async function HideMessage(page) {
  await page.evaluate(() => { document.getElementById('message').hidden = true; });
}

async function ClickPlayAndWait(page) {
  await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: kHangMs });
  return page.evaluate(() => ({ title: document.getElementById('message-title').textContent,
                                text: document.getElementById('message-text').textContent }));
}

// The name a run chose at random; natively the same draw is made when the
// name is given as the pattern (one draw whenever anything matches).
async function ChosenName(page) {
  const name = await page.evaluate(() => zoomplay.lastRun() && zoomplay.lastRun().out.slice(-1)[0]);
  Check(Object.keys(files).includes(name), `chosen: ${name}`);
  return name;
}

test('picked files play as in a folder, with the address mapped onto the options', async () => {
  const page = await Page('seed=7&keys=30:down,31:down&max-steps=120&rate=0');
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  const message = await ClickPlayAndWait(page);
  CheckEqual(message.title, 'Finished', 'message');
  const name = await ChosenName(page);
  Check(message.text.includes(name), `final line in "${message.text}"`);
  const native = NativeLastFrame(['--seed', '7', '--keys', '30:down,31:down', '--max-steps', '120', '--rate', '0', name]);
  CheckSameAsNative(await PageState(page), native.png, 'picked files');
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

test('a chosen folder and a dropped folder play', async () => {
  const Native9 = async () => NativeLastFrame(['--seed', '9', '--max-steps', '50', await ChosenName(page)]).png;
  const page = await Page('seed=9&max-steps=50&rate=0');
  await page.setInputFiles('#pick-folder', recordings);
  CheckEqual((await ClickPlayAndWait(page)).title, 'Finished', 'chosen folder');
  CheckSameAsNative(await PageState(page), await Native9(), 'chosen folder');
  await HideMessage(page);
  // A drop of one folder, as the browser hands it over: entries to read.
  const payload = {};
  for (const [name, bytes] of Object.entries(files)) payload[name] = Array.from(bytes);
  await page.evaluate((payload) => {
    const FileEntry = (name, bytes) => ({ isFile: true, isDirectory: false, name,
                                         file: (ok) => ok(new File([new Uint8Array(bytes)], name)) });
    const children = Object.entries(payload).map(([n, b]) => FileEntry(n, b));
    let given = false;
    const folder = { isFile: false, isDirectory: true, name: 'zooms',
                     createReader: () => ({ readEntries: (ok) => { const batch = given ? [] : children; given = true; ok(batch); } }) };
    const drop = new Event('drop', { bubbles: true, cancelable: true });
    drop.dataTransfer = { items: [{ webkitGetAsEntry: () => folder }], files: [] };
    document.body.dispatchEvent(drop);
  }, payload);
  CheckEqual((await ClickPlayAndWait(page)).title, 'Finished', 'dropped folder');
  CheckSameAsNative(await PageState(page), await Native9(), 'dropped folder');
  await page.context().close();
});

test('every error reaches the page in plain words, and the page plays again without a reload', async () => {
  const cases = [
    { what: 'no path file', files: { 'zoom0001.fra': files['zoom0001.fra'] }, query: 'seed=1' },
    { what: 'no recording', files: { 'dijuit.dat': files['dijuit.dat'] }, query: 'seed=1' },
    { what: 'no recording matches the pattern', files, query: 'seed=1&pattern=zoom9*.fra' },
    { what: 'a path file that is a folder', files: { 'dijuit.dat/readme': Buffer.from('x'), 'zoom0001.fra': files['zoom0001.fra'] },
      query: 'seed=1' },
    { what: 'a bad option in the address', files, query: 'seed=1&max-steps=many' },
  ];
  const page = await Page('');
  for (const c of cases) {
    // The same situation natively: its explanation is what the page shows.
    const dir = TempDir();
    for (const [name, bytes] of Object.entries(c.files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), bytes);
    }
    const args = [];
    for (const [k, v] of new URLSearchParams(c.query)) k === 'pattern' ? args.push(v) : args.push('--' + k, v);
    const native = Native('zoomplay', ['--headless', ...args], dir);
    Check(native.exitCode !== 0, `${c.what}: native exit code ${native.exitCode}`);
    const explanation = native.err.split('\n')[0].replace(/^zoomplay: /, '');
    await page.goto(page.url().split('?')[0] + '?' + c.query);
    await page.waitForFunction(() => typeof window.zoomplay === 'object');
    await HideMessage(page);
    await page.setInputFiles('#pick-folder', dir);
    const message = await ClickPlayAndWait(page);
    Check(message.text.includes(explanation), `${c.what}: "${explanation}" not in "${message.text}"`);
    Check(!/undefined|null|\[object/.test(message.title + message.text), `${c.what}: "${message.title} ${message.text}"`);
  }
  // A video needs ffmpeg, which no page has: said so, not a failure of the files.
  await page.goto(page.url().split('?')[0] + '?seed=1&max-steps=5&export=zoom.mp4');
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  Check(/ffmpeg/.test((await ClickPlayAndWait(page)).title), 'video export explained');
  // Again, now with good files, from the message's own button.
  await page.goto(page.url().split('?')[0] + '?seed=3&max-steps=20&rate=0');
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  await page.setInputFiles('#pick-files', [path.join(recordings, 'zoom0001.fra')]);
  CheckEqual((await ClickPlayAndWait(page)).title, 'A file the player needs is not there.', 'missing path file');
  await HideMessage(page);
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  CheckEqual((await ClickPlayAndWait(page)).title, 'Finished', 'after the error');
  await page.click('#again');
  CheckEqual((await ClickPlayAndWait(page)).title, 'Finished', 'played again');
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// ---- Layout
test('the picture is 4:3, letterboxed and crisp at several window sizes', async () => {
  for (const [query, shape] of [['', 4 / 3], ['no-aspect', 320 / 200]]) {
    const page = await Page(query);
    // The look that fills the area with sharp pixels; the other looks have
    // tests of their own.
    await page.selectOption('#display-mode', 'fit');
    for (const [width, height] of [[1024, 768], [1280, 720], [500, 900], [1000, 1000], [333, 277]]) {
      await page.setViewportSize({ width, height });
      // The page lays itself out on the resize event, which the browser
      // sends before the animation frames of the next rendering: two frames
      // on, the layout is the new size's, however busy the machine.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const box = await page.evaluate(() => {
        const a = document.getElementById('area').getBoundingClientRect();
        const c = document.getElementById('screen').getBoundingClientRect();
        return { a: [a.left, a.top, a.width, a.height], c: [c.left, c.top, c.width, c.height],
                 rendering: getComputedStyle(document.getElementById('screen')).imageRendering,
                 background: getComputedStyle(document.getElementById('area')).backgroundColor };
      });
      const [al, at, aw, ah] = box.a;
      const [cl, ct, cw, ch] = box.c;
      const what = `${query || 'aspect'} ${width}x${height}`;
      Check(Math.abs(cw / ch - shape) < 0.01, `${what}: shape ${cw}x${ch}`);
      Check(Math.abs(cw - aw) <= 1 || Math.abs(ch - ah) <= 1, `${what}: fills neither way (${cw}x${ch} in ${aw}x${ah})`);
      Check(cw <= aw + 0.5 && ch <= ah + 0.5, `${what}: larger than the area`);
      Check(Math.abs(cl - al - (aw - cw) / 2) <= 1 && Math.abs(ct - at - (ah - ch) / 2) <= 1, `${what}: not centred`);
      CheckEqual([box.rendering, box.background], ['pixelated', 'rgb(0, 0, 0)'], `${what}: rendering`);
    }
    await page.context().close();
  }
});

test('fullscreen by the button, F11 and Alt+Enter, with the way out shown over the picture', async () => {
  const page = await Page('');
  await StartInPage(page, ['--seed', '1', 'zoom0001.fra']);
  const State = () => page.evaluate(() => ({
    full: document.fullscreenElement ? document.fullscreenElement.id : '',
    hint: document.getElementById('fullscreen-hint').hidden ? '' : document.getElementById('fullscreen-hint').textContent,
  }));
  const Until = (full) => page.waitForFunction((f) => (document.fullscreenElement !== null) === f, full);
  const PressUntil = async (key, full) => {
    for (let attempt = 0; attempt < 3; ++attempt) {
      await page.keyboard.press(key);
      try { await page.waitForFunction((f) => (document.fullscreenElement !== null) === f, full, { timeout: kPressAgainMs }); return; }
      catch (e) { /* again */ }
    }
    throw new Error(`${key} did not ${full ? 'enter' : 'leave'} fullscreen`);
  };
  await page.click('#fullscreen');
  await Until(true);
  // The page answers the change when its event comes, a frame later.
  await page.waitForFunction(() => !document.getElementById('fullscreen-hint').hidden);
  const shown = await State();
  CheckEqual(shown.full, 'area', 'fullscreen element');
  Check(/leave/.test(shown.hint), `hint: "${shown.hint}"`);
  await PressUntil('F11', false);
  await page.focus('#area');
  await PressUntil('Alt+Enter', true);
  await PressUntil('Alt+Enter', false);
  await PressUntil('F11', true);
  await PressUntil('F11', false);
  // Alt+Enter is no Enter of the player's: the run goes on.
  CheckEqual(await page.evaluate(() => zoomplay.running()), true, 'still playing');
  await PressTaken(page, 'Escape');
  CheckEqual((await Ended(page)).exitCode, 0, 'Escape ends');
  await page.context().close();
});

// ---- Builds
test('the page picks the threaded build when isolated and the single-threaded one otherwise; both run', async () => {
  const page = await Page('');
  CheckEqual(await page.evaluate(() => [crossOriginIsolated, zoomplay.build()]), [true, 'mt'], 'isolated page');
  await page.context().close();
  for (const build of ['st', 'mt']) {
    const p = await Page('build=' + build);
    const result = await PlayInPage(p, ['--demo', '--seed', '2', '--max-steps', '30'], {});
    CheckEqual([result.exitCode, result.build, result.steps], [0, build, 30], `${build} demo`);
    await p.context().close();
  }
  // A host without the headers: no shared memory, the single-threaded build.
  const plain = await StartServer(true);
  try {
    const p = await OpenPage(browser, plain.address, '');
    CheckEqual(await p.evaluate(() => [crossOriginIsolated, zoomplay.build()]), [false, 'st'], 'plain host');
    const result = await PlayInPage(p, ['--demo', '--seed', '2', '--max-steps', '30'], {});
    CheckEqual([result.exitCode, result.build, result.steps], [0, 'st', 30], 'plain host demo');
    CheckEqual(p.errors, [], 'page errors');
    await p.context().close();
  } finally {
    plain.stop();
  }
});

test('a new run ends the one playing, even one that has not started yet', async () => {
  const page = await Page('');
  const results = await page.evaluate(async () => {
    const first = zoomplay.start(['--demo', '--seed', '1'], {});
    const second = zoomplay.start(['--demo', '--seed', '2'], {});
    await new Promise((resolve) => setTimeout(resolve, 500));
    const third = zoomplay.start(['--demo', '--seed', '3', '--max-steps', '10'], {});
    return [await first, await second, await third].map((r) => [r.exitCode, r.crash]);
  });
  CheckEqual(results, [[0, ''], [0, ''], [0, '']], 'three runs');
  CheckEqual(await page.evaluate(() => zoomplay.step()), 10, 'steps of the last');
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// ---- Pace: 700 steps at 70 per second on the wall clock. A loaded machine
// may fall behind the pace, so the test checks only what pacing rules out:
// steps ahead of it, and pictures beyond the display's frames. How closely
// the page holds the rate is measured in bench/web.mjs.
test('the demo never runs ahead of 70 steps per second in both builds', async () => {
  for (const build of ['st', 'mt']) {
    const page = await Page('build=' + build);
    const timing = await page.evaluate(async () => {
      let first = 0;
      let firstStep = 0;
      let pictures = 0;
      const run = zoomplay.start(['--demo', '--seed', '3', '--max-steps', '700'], {});
      await new Promise((resolve) => {
        const Watch = () => {
          if (!first && zoomplay.step() >= 1) {
            first = performance.now();
            firstStep = zoomplay.step();
          }
          if (zoomplay.running()) requestAnimationFrame(Watch); else resolve();
        };
        requestAnimationFrame(Watch);
      });
      const result = await run;
      return { seconds: (performance.now() - first) / 1000, exitCode: result.exitCode, steps: zoomplay.step(),
               firstStep: firstStep, shown: zoomplay.lastRun().host.shown };
    });
    // A busy page may first see the run some steps in, and sees a step only
    // some time after it came: the periods counted are those from the step
    // after the one it saw first, which came after the watch began. A step
    // less than a stall late may catch up with the clock (a later one starts
    // it afresh), so the pace allows the steps to come that much early.
    const stallSeconds = 0.25;
    const expected = (699 - timing.firstStep) / 70 - stallSeconds;
    console.log(`     ${build}: 700 steps in ${timing.seconds.toFixed(3)} s (${((700 - timing.firstStep) / timing.seconds).toFixed(2)} steps/s), ` +
                `${timing.shown} pictures`);
    CheckEqual([timing.exitCode, timing.steps], [0, 700], `${build} run`);
    Check(timing.seconds >= expected, `${build}: ${timing.seconds} s for ${699 - timing.firstStep} periods, ahead of the pace`);
    Check(timing.shown <= timing.seconds * 61 + 2, `${build}: more pictures (${timing.shown}) than frames`);
    await page.context().close();
  }
});

// Racing to catch up would play the 42 steps missed in the stall at once;
// at the pace, the steps after it are never more than the time since it
// allows (a loaded machine may play fewer).
test('after a stall the steps go on at their pace instead of racing to catch up', async () => {
  const page = await Page('build=st');
  await StartInPage(page, ['--demo', '--seed', '3', '--max-steps', '400'], {});
  await WaitForStep(page, 50);
  const after = await page.evaluate(async () => {
    const until = performance.now() + 600;
    while (performance.now() < until) { /* the page stalls */ }
    const started = performance.now();
    const samples = [{ ms: 0, step: zoomplay.step() }];
    await new Promise((resolve) => {
      const Count = () => {
        samples.push({ ms: performance.now() - started, step: zoomplay.step() });
        if (performance.now() - started < 1000) requestAnimationFrame(Count); else resolve();
      };
      requestAnimationFrame(Count);
    });
    return samples;
  });
  const ahead = after.filter((s) => s.step - after[0].step > s.ms * 70 / 1000 + 4);
  Check(ahead.length === 0, `ahead of the pace after the stall: ${JSON.stringify(ahead)}`);
  Check(after[after.length - 1].step > after[0].step, 'the steps went on after the stall');
  await page.evaluate(() => zoomplay.stop());
  await page.context().close();
});

// ---- GIF
test('Save GIF downloads the run so far, the same file as the native export', async () => {
  const page = await Page('seed=12&max-steps=60&keys=10:up');
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  await ClickPlayAndWait(page);
  const download = page.waitForEvent('download', { timeout: kHangMs });
  await page.click('#gif');
  const file = await (await download).path();
  const dir = TempDir();
  const native = Native('zoomplay', ['--seed', '12', '--keys', '10:up', '--max-steps', '60', '--export',
                                     path.join(dir, 'native.gif'), await ChosenName(page)], recordings);
  CheckEqual(native.exitCode, 0, 'native export');
  const got = fs.readFileSync(file);
  CheckEqual(got.subarray(0, 6).toString('latin1'), 'GIF89a', 'GIF signature');
  CheckSameBytes(got, fs.readFileSync(path.join(dir, 'native.gif')), 'GIF');
  await page.context().close();
});

await RunTestsAndExit(browser, server, recordings);
