// What a visitor meets around the player, in a real browser: the poster and
// the first picture, the samples, the controls over the picture (touch and
// mouse), pause and a hidden tab, keyboard access, the looks of the
// picture, the status line, the messages and warnings, the GIF's advice and
// the fallback from the threaded build.
// Usage: node tests/web/page_ui.mjs [NAME-FILTER]
import fs from 'node:fs';
import path from 'node:path';
import {
  Check, CheckEqual, CheckSameAsNative, Native, OpenPage, PageState, ReadFiles, ReadIndexedPng, RunTestsAndExit,
  StartBrowser, StartServer, TempDir, WatchErrors, kHangMs, site, test,
} from './harness.mjs';

// ---- Fixtures: a recording made by zoomrec, and the site's own samples.
const recordings = TempDir('zoomplay-web-ui-');
{
  const made = Native('zoomrec', ['--steps', '200', '--path', 'dijuit.dat', 'zoom0001.fra'], recordings);
  Check(made.exitCode === 0, `zoomrec failed: ${made.err}`);
}
const files = ReadFiles(recordings);
const sampleDir = path.join(site, 'samples');

function NativeLastFrame(args, cwd) {
  const file = path.join(TempDir('zoomplay-web-ui-last-'), 'last.png');
  const run = Native('zoomplay', ['--headless', ...args, '--last-frame', file], cwd);
  Check(run.exitCode === 0, `native zoomplay ${args.join(' ')}: ${run.err}`);
  return { png: ReadIndexedPng(file), finalLine: run.out.trim() };
}

// A folder holding these files, for the file choosers.
function Folder(given) {
  const dir = TempDir('zoomplay-web-ui-files-');
  for (const [name, bytes] of Object.entries(given)) fs.writeFileSync(path.join(dir, name), bytes);
  return dir;
}

const server = await StartServer();
const browser = await StartBrowser();
const Page = (query, viewport) => OpenPage(browser, server.address, query, viewport || { width: 1280, height: 800 });

// A phone: touch only, no hover, its screen's size.
async function PhonePage(query) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true,
                                             deviceScaleFactor: 2 });
  context.setDefaultTimeout(kHangMs);
  const page = await context.newPage();
  WatchErrors(page);
  await page.goto(server.address + (query ? '?' + query : ''));
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  return page;
}

const WaitForStep = (page, step) =>
  page.waitForFunction((s) => zoomplay.step() >= s, step, { timeout: kHangMs, polling: 'raf' });
const Text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);
const Shown = (page, id) => page.evaluate((id) => !document.getElementById(id).hidden, id);
async function MessageShown(page) {
  await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: kHangMs });
  return page.evaluate(() => ({
    title: document.getElementById('message-title').textContent,
    plain: Array.from(document.querySelectorAll('#message-text p:not(.detail)')).map((p) => p.textContent).join('\n'),
    detail: Array.from(document.querySelectorAll('#message-text p.detail')).map((p) => p.textContent).join('\n'),
    buttons: ['again', 'other-files', 'other-folder', 'message-demo'].filter((id) => !document.getElementById(id).hidden),
  }));
}
// The next file chooser the page opens. The browser is told to hand choosers
// to the test before anything can open one: a chooser it was not told of
// would be the machine's own dialog.
async function Choosers(page) {
  const opened = [];
  page.on('filechooser', (chooser) => opened.push(chooser));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
  return async () => {
    const until = Date.now() + kHangMs;
    while (opened.length === 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    Check(opened.length > 0, 'no file chooser opened');
    return opened.shift();
  };
}
const Taken = (page) => page.evaluate(() => zoomplay.takenKeyScript(zoomplay.lastRun()));

// ---- First contact
test('the first load shows a poster with one Play; after it the first picture comes, then the poster is gone', async () => {
  const page = await Page('seed=5');
  CheckEqual(await Shown(page, 'poster'), true, 'poster');
  const welcome = await Text(page, 'welcome');
  Check(/Mandelbrot/.test(welcome) && /dijuit\.dat/.test(welcome) && /zoom\*\.fra/.test(welcome), `welcome: ${welcome}`);
  Check(!/threaded|Ready/.test(await Text(page, 'status')), 'no jargon in the status');
  const poster = await page.evaluate(() => {
    const img = document.getElementById('poster-picture');
    return img.complete && img.naturalWidth;
  });
  CheckEqual(poster, 320, 'the poster picture loaded');
  const ms = await page.evaluate(async () => {
    const t0 = performance.now();
    document.getElementById('big-play').click();
    await new Promise((resolve) => {
      const Watch = () => { if (zoomplay.step() >= 1) resolve(); else requestAnimationFrame(Watch); };
      requestAnimationFrame(Watch);
    });
    return performance.now() - t0;
  });
  console.log(`     first picture ${ms.toFixed(0)} ms after Play`);
  CheckEqual(await Shown(page, 'poster'), false, 'poster after Play');
  // The picture shows something: not all of it the colour of the first pixel.
  const state = await PageState(page);
  Check(state.frame.some((v) => v !== state.frame[0]), 'the first picture is one colour');
  await WaitForStep(page, 5);
  CheckEqual(await Shown(page, 'starting'), false, 'progress gone once it plays');
  Check(/^Step \d+ · the live demo · palette speed 0$/.test(await Text(page, 'status')),
        `status: ${await Text(page, 'status')}`);
  await page.evaluate(() => zoomplay.stop());
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

test('the samples are small and play at once, bit for bit as natively', async () => {
  const sampleFiles = ReadFiles(sampleDir);
  for (const name of ['zoom0001.fra', 'zoom0002.fra', 'zoom0003.fra'])
    Check(sampleFiles[name] && sampleFiles[name].length <= 400000, `${name}: ${sampleFiles[name]?.length} bytes`);
  const page = await Page('seed=8&max-steps=120&rate=0');
  for (const name of ['zoom0001.fra', 'zoom0002.fra', 'zoom0003.fra']) {
    await page.evaluate(() => { document.getElementById('message').hidden = true; });
    await page.click(`.sample[data-name="${name}"]`);
    const message = await MessageShown(page);
    CheckEqual(message.title, 'Finished', `${name} message`);
    const native = NativeLastFrame(['--seed', '8', '--max-steps', '120', name], sampleDir);
    Check(message.plain.includes(native.finalLine), `${name}: "${native.finalLine}" not in "${message.plain}"`);
    CheckSameAsNative(await PageState(page), native.png, name);
  }
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// ---- Controls
test('on a phone everything is done by touch, the hint names no keys, and pausing keeps playback exact', async () => {
  const page = await PhonePage('seed=6');
  const hint = await Text(page, 'hint');
  Check(!/\b(Up|Down|Enter|Escape|F11|Alt|Keys)\b/.test(hint), `hint names keys: ${hint}`);
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  await WaitForStep(page, 10);
  await page.tap('#faster');
  await page.tap('#faster');
  await page.tap('#slower');
  await page.waitForFunction(() => zoomplay.lastRun().host.taken.length >= 3, null, { polling: 'raf' });
  await page.tap('#pause');
  await page.waitForFunction(() => zoomplay.paused());
  // Held: a picture drawn at most once more, the step where it stopped.
  const held = await page.evaluate(async () => {
    const before = zoomplay.step();
    await new Promise((r) => setTimeout(r, 700));
    return [before, zoomplay.step(), document.getElementById('status').textContent];
  });
  Check(held[1] <= held[0] + 1, `steps went on while paused: ${held}`);
  Check(/paused/.test(held[2]), `status while paused: ${held[2]}`);
  await page.tap('#pause');
  await WaitForStep(page, held[1] + 5);
  await page.tap('#next');
  await page.waitForFunction(() => /enter/.test(zoomplay.takenKeyScript(zoomplay.lastRun())), null, { polling: 'raf' });
  await page.tap('#end');
  const message = await MessageShown(page);
  CheckEqual(message.title, 'Finished', 'ended by touch');
  const keys = await Taken(page);
  Check(/^\d+:up,\d+:up,\d+:down,\d+:enter(,\d+:enter)*,\d+:esc$/.test(keys), `keys: ${keys}`);
  // A pause is no key: the run is the one its keys make natively.
  const native = NativeLastFrame(['--seed', '6', '--keys', keys], recordings);
  CheckSameAsNative(await PageState(page), native.png, 'after pause and touch keys');
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// At a deep place the reference and its tables are made beside the steps,
// on a thread or, single-threaded, between the page's frames; a pause goes
// on with that work but takes up nothing of it before its step.
test('a pause at a deep place, its reference still in the making, keeps the demo exact in both builds', async () => {
  const demo = ['--demo', '--place', 'window', '--seed', '5', '--max-steps', '700'];
  const native = NativeLastFrame(demo, recordings);
  for (const build of ['st', 'mt']) {
    const page = await Page(`build=${build}&demo&place=window&seed=5&max-steps=700&rate=0`);
    await page.click('#play');
    await WaitForStep(page, 100);
    await page.click('#pause');
    await page.waitForFunction(() => zoomplay.paused());
    const held = await page.evaluate(async () => {
      const before = zoomplay.step();
      await new Promise((r) => setTimeout(r, 1500));
      return [before, zoomplay.step()];
    });
    Check(held[1] <= held[0] + 1, `${build}: steps went on while paused: ${held}`);
    await page.click('#pause');
    const message = await MessageShown(page);
    CheckEqual(message.title, 'Finished', `${build}: played to its end`);
    Check(message.plain.includes(native.finalLine), `${build}: final line in "${message.plain}"`);
    CheckSameAsNative(await PageState(page), native.png, `${build}: paused at a deep place`);
    CheckEqual(page.errors, [], 'page errors');
    await page.context().close();
  }
});

test('a hidden tab holds the run and it goes on at its pace when seen again', async () => {
  const page = await Page('build=st&seed=3');
  await page.click('#play');
  await WaitForStep(page, 20);
  const Visibility = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await Visibility(true);
  const held = await page.evaluate(async () => {
    await new Promise((r) => setTimeout(r, 200));
    const before = zoomplay.step();
    await new Promise((r) => setTimeout(r, 800));
    return [before, zoomplay.step(), document.getElementById('status').textContent];
  });
  CheckEqual(held[1], held[0], 'steps while hidden');
  Check(/out of sight/.test(held[2]), `status: ${held[2]}`);
  await Visibility(false);
  const after = await page.evaluate(async () => {
    const started = performance.now();
    const first = zoomplay.step();
    const samples = [];
    await new Promise((resolve) => {
      const Count = () => {
        samples.push({ ms: performance.now() - started, steps: zoomplay.step() - first });
        if (performance.now() - started < 1000) requestAnimationFrame(Count); else resolve();
      };
      requestAnimationFrame(Count);
    });
    return samples;
  });
  // Catching up would play the steps of the time hidden at once.
  const ahead = after.filter((s) => s.steps > s.ms * 70 / 1000 + 4);
  Check(ahead.length === 0, `ahead of the pace after the tab came back: ${JSON.stringify(ahead)}`);
  Check(after[after.length - 1].steps > 0, 'the run went on');
  await page.evaluate(() => zoomplay.stop());
  await page.context().close();
});

test('the file choosers are reached with Tab, and Enter on a focused button presses it', async () => {
  const page = await Page('seed=2');
  const reached = [];
  for (let i = 0; i < 30 && reached.length < 2; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id);
    if (id === 'choose-files' || id === 'choose-folder') reached.push(id);
  }
  CheckEqual(reached, ['choose-files', 'choose-folder'], 'reached with Tab');
  const NextChooser = await Choosers(page);
  await page.focus('#choose-files');
  await page.keyboard.press('Enter');
  const chooser = await NextChooser();
  CheckEqual(chooser.isMultiple(), true, 'file chooser');
  await chooser.setFiles(Object.keys(files).map((n) => path.join(recordings, n)));
  await WaitForStep(page, 5);
  // Enter on the Pause button pauses; it is no Enter of the player's.
  await page.focus('#pause');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => zoomplay.paused());
  CheckEqual(await Taken(page), '', 'keys taken by the player');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !zoomplay.paused());
  // Back to the demo without a reload.
  CheckEqual(await Shown(page, 'demo'), true, 'the way back to the demo');
  await page.click('#demo');
  await page.waitForFunction(() => zoomplay.lastRun().args.includes('--demo'));
  await WaitForStep(page, 2);
  Check(/the live demo/.test(await Text(page, 'status')), 'demo status');
  CheckEqual(await Shown(page, 'demo'), false, 'no way back from the demo itself');
  await page.evaluate(() => zoomplay.stop());
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// The page's own text is out of sight in fullscreen: the way out is over
// the picture, for the mouse and for touch.
test('fullscreen is left by the button over the picture, with a mouse and on a phone', async () => {
  for (const phone of [false, true]) {
    const page = phone ? await PhonePage('seed=4') : await Page('seed=4');
    const Press = (id) => (phone ? page.tap(id) : page.click(id));
    await Press('#big-play');
    await WaitForStep(page, 2);
    CheckEqual(await Shown(page, 'leave-fullscreen'), false, 'no way out before fullscreen');
    await Press('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.waitForFunction(() => !document.getElementById('leave-fullscreen').hidden);
    const box = await page.evaluate(() => {
      const b = document.getElementById('leave-fullscreen').getBoundingClientRect();
      return [b.left, b.top, b.right, b.bottom, innerWidth, innerHeight];
    });
    Check(box[0] >= 0 && box[1] >= 0 && box[2] <= box[4] && box[3] <= box[5] && box[2] > box[0],
          `${phone ? 'phone' : 'mouse'}: the way out is out of sight: ${box}`);
    await Press('#leave-fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === null);
    // The page answers the change when its event comes, a frame later.
    await page.waitForFunction(() => document.getElementById('leave-fullscreen').hidden);
    CheckEqual(await page.evaluate(() => zoomplay.running()), true, 'the run goes on');
    await page.evaluate(() => zoomplay.stop());
    CheckEqual(page.errors, [], 'page errors');
    await page.context().close();
  }
});

// ---- The looks of the picture
test('whole pixels and the smooth look, remembered between visits', async () => {
  const page = await Page('seed=4&max-steps=30&rate=0', { width: 1280, height: 800 });
  await page.selectOption('#display-mode', 'whole');
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  await MessageShown(page);
  const Sizes = () => page.evaluate(() => {
    const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.width, r.height]; };
    const a = document.getElementById('area').getBoundingClientRect();
    const v = document.getElementById('view');
    return { screen: box('screen'), view: box('view'), area: [a.width, a.height], blocks: [v.width, v.height],
             ratio: devicePixelRatio };
  });
  for (const [width, height] of [[1280, 800], [1920, 1080], [390, 844]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const s = await Sizes();
    const [w, h] = s.screen.map((v) => v * s.ratio);
    Check(w % 320 === 0 && h % 200 === 0 && w > 0, `${width}x${height}: ${w}x${h} is no whole scale`);
    Check(s.screen[0] <= s.area[0] && s.screen[1] <= s.area[1], `${width}x${height}: larger than the area`);
    // As large as whole pixels allow: one more across would not fit.
    Check(w + 320 > s.area[0] * s.ratio || h + 200 > s.area[1] * s.ratio, `${width}x${height}: ${w}x${h} could be larger`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.reload();
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  CheckEqual(await page.evaluate(() => document.getElementById('display-mode').value), 'whole', 'remembered');
  await page.selectOption('#display-mode', 'native');
  await page.setInputFiles('#pick-files', Object.keys(files).map((n) => path.join(recordings, n)));
  await MessageShown(page);
  const s = await Sizes();
  CheckEqual([s.blocks[0] % 320, s.blocks[1] % 200], [0, 0], 'whole blocks');
  Check(Math.abs(s.view[0] / s.view[1] - 4 / 3) < 0.01, `smooth look's shape ${s.view}`);
  Check(Math.abs(s.view[0] - s.area[0]) <= 1 || Math.abs(s.view[1] - s.area[1]) <= 1, 'the smooth look fills the area');
  // The blocks are the picture's pixels, each repeated.
  const same = await page.evaluate(() => {
    const screen = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    const v = document.getElementById('view');
    const blocks = v.getContext('2d').getImageData(0, 0, v.width, v.height).data;
    const across = v.width / 320;
    const down = v.height / 200;
    let wrong = 0;
    for (let y = 0; y < v.height; y += 7) {
      for (let x = 0; x < v.width; x += 5) {
        const i = 4 * (y * v.width + x);
        const j = 4 * (Math.floor(y / down) * 320 + Math.floor(x / across));
        if (blocks[i] !== screen[j] || blocks[i + 1] !== screen[j + 1] || blocks[i + 2] !== screen[j + 2]) ++wrong;
      }
    }
    return wrong;
  });
  CheckEqual(same, 0, 'block pixels unlike the picture');
  CheckEqual(await page.evaluate(() => getComputedStyle(document.getElementById('view')).imageRendering), 'auto',
             'filtered');
  await page.context().close();
});

// ---- Messages
test('errors speak of the page, not the shell; the button offers other files', async () => {
  const page = await Page('seed=1');
  await page.setInputFiles('#pick-files', [path.join(recordings, 'zoom0001.fra')]);
  let message = await MessageShown(page);
  CheckEqual(message.title, 'A file the player needs is not there.', 'missing path file');
  Check(/dijuit\.dat/.test(message.plain) && !/Runtime error|zoomrec|--path|zoomplay /.test(message.plain),
        `plain words: ${message.plain}`);
  Check(/Runtime error 002/.test(message.detail), `the code, small: ${message.detail}`);
  CheckEqual(message.buttons, ['other-files', 'other-folder', 'message-demo'], 'buttons');
  const NextChooser = await Choosers(page);
  await page.click('#other-files');
  const chooser = await NextChooser();
  await page.evaluate(() => { document.getElementById('message').hidden = true; });
  await chooser.setFiles([path.join(recordings, 'dijuit.dat')]);
  message = await MessageShown(page);
  Check(/zoom\*\.fra/.test(message.plain) && !/zoomrec|zoomplay --demo|'zoom/.test(message.plain),
        `no recording: ${message.plain}`);
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

test('the player\'s warnings and a picture that stays one colour are shown', async () => {
  // A path file of values above 157.
  const high = { 'dijuit.dat': Buffer.alloc(2000, 200), 'zoom0001.fra': files['zoom0001.fra'] };
  let page = await Page('seed=1&max-steps=40&rate=0');
  await page.setInputFiles('#pick-folder', Folder(high));
  let message = await MessageShown(page);
  CheckEqual(message.title, 'Finished', 'played');
  const warnings = await Text(page, 'warnings');
  Check(/above 157/.test(warnings) && (await Shown(page, 'warnings')), `warnings: ${warnings}`);
  Check(/above 157/.test(message.plain), `in the message: ${message.plain}`);
  await page.context().close();
  // A recording cut short: its last step runs out of values.
  const cut = { 'dijuit.dat': files['dijuit.dat'], 'zoom0001.fra': files['zoom0001.fra'].subarray(0, 90000) };
  page = await Page('seed=1&rate=0&pattern=zoom0001.fra');
  await page.setInputFiles('#pick-folder', Folder(cut));
  message = await MessageShown(page);
  CheckEqual(message.title, 'Finished', 'the cut recording played');
  Check(/middle of a step/.test(message.plain) && !/--path|\/play\//.test(message.plain), `cut: ${message.plain}`);
  await page.context().close();
  // A recording of one value only: its picture never changes colour.
  const flat = { 'dijuit.dat': files['dijuit.dat'], 'zoom0001.fra': Buffer.alloc(200000, 7) };
  page = await Page('seed=1&max-steps=400');
  await page.setInputFiles('#pick-folder', Folder(flat));
  await page.waitForFunction(() => /one colour/.test(document.getElementById('warnings').textContent), null,
                             { timeout: kHangMs });
  await page.evaluate(() => zoomplay.stop());
  await page.context().close();
});

test('Save GIF says how it plays, warns of a large file and makes one step in K when asked', async () => {
  // Noise: every frame new, a GIF of about 60 KB a frame.
  const dir = TempDir('zoomplay-web-ui-noise-');
  Native('zoomsample', ['--noise', '--steps', '1000', dir], dir);
  const noise = ReadFiles(dir);
  const name = Object.keys(noise).find((n) => /\.fra$/.test(n));
  // At the player's own rate, which a GIF cannot keep with every step.
  const page = await Page(`seed=9&max-steps=1000&pattern=${name}`);
  await page.setInputFiles('#pick-folder', dir);
  await MessageShown(page);
  const download = page.waitForEvent('download', { timeout: kHangMs });
  download.catch(() => {});
  await page.click('#gif');
  await page.waitForFunction(() => !document.getElementById('gif-panel').hidden);
  const pace = await Text(page, 'gif-text');
  Check(/slower than 70 steps\/s/.test(pace), `pace: ${pace}`);
  await page.waitForFunction(() => !document.getElementById('gif-warning').hidden, null, { timeout: kHangMs });
  const warning = await Text(page, 'gif-warning');
  Check(/MB/.test(warning) && /memory/.test(warning), `warning: ${warning}`);
  const offer = await Text(page, 'gif-fewer');
  const every = Number((offer.match(/one step in (\d+)/) || [])[1]);
  Check(every >= 2, `offer: ${offer}`);
  await download;
  const fewer = page.waitForEvent('download', { timeout: kHangMs });
  await page.click('#gif-fewer');
  const file = await (await fewer).path();
  const nativeGif = path.join(TempDir(), 'native.gif');
  const native = Native('zoomplay', ['--seed', '9', '--max-steps', '1000', '--export', nativeGif, '--every',
                                     String(every), name], dir);
  CheckEqual(native.exitCode, 0, 'native export');
  Check(Buffer.compare(fs.readFileSync(file), fs.readFileSync(nativeGif)) === 0, 'the GIF of one step in K');
  CheckEqual(page.errors, [], 'page errors');
  await page.context().close();
});

// ---- Builds
test('the threaded build asked for without isolation falls back to the single-threaded one, saying so', async () => {
  const plain = await StartServer(true);
  try {
    const page = await OpenPage(browser, plain.address, 'build=mt&seed=2&max-steps=30');
    CheckEqual(await page.evaluate(() => zoomplay.build()), 'st', 'build');
    Check(/single-threaded/.test(await Text(page, 'warnings')), 'the fallback is said');
    await page.click('#play');
    const message = await MessageShown(page);
    CheckEqual(message.title, 'Finished', 'the demo played');
    CheckEqual(await page.evaluate(() => zoomplay.step()), 30, 'steps');
    CheckEqual(page.errors, [], 'page errors');
    await page.context().close();
  } finally {
    plain.stop();
  }
});

await RunTestsAndExit(browser, server, recordings);
