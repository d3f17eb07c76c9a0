// The browser tests' support: the page served from build-web/site, headless
// Chromium driven by playwright-core, the native zoomplay for the truth, a
// reader for its indexed PNG frames, and a small runner that ends with
// "N passed, N failed".
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

// Nothing here reaches for the user's display: the browser is headless, and
// the native players it runs are given none.
for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET']) delete process.env[name];

// How long a step of a test may take before it is taken for a hang, in ms:
// minutes, as a loaded machine may be many times slower than usual.
export const kHangMs = 300000;

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
const { chromium } = await import(path.join(root, 'web/node_modules/playwright-core/index.mjs'));

export const site = process.env.ZOOMPLAY_SITE || path.join(root, 'build-web/site');
export const nativeBuild = process.env.ZOOMPLAY_NATIVE || path.join(root, 'build');

// ---- The runner
const tests = [];
export function test(name, body) { tests.push({ name, body }); }

// Runs the tests whose names hold the command line's filter, closes the
// browser and the server, removes the file's recordings, says "N passed,
// N failed" and ends the process by it.
export async function RunTestsAndExit(browser, server, recordings = null) {
  const { passed, failed } = await RunTests(process.argv[2] || '');
  await browser.close();
  server.stop();
  if (recordings) fs.rmSync(recordings, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

export async function RunTests(filter) {
  let passed = 0;
  let failed = 0;
  for (const t of tests) {
    if (filter && !t.name.includes(filter)) continue;
    const started = Date.now();
    try {
      await t.body();
      ++passed;
      console.log(`ok   ${t.name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (error) {
      ++failed;
      console.log(`FAIL ${t.name}: ${error && error.stack || error}`);
    }
  }
  return { passed, failed };
}

export function Check(condition, message) {
  if (!condition) throw new Error(message);
}

export function CheckEqual(got, expected, what) {
  if (JSON.stringify(got) !== JSON.stringify(expected))
    throw new Error(`${what}: got ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
}

// The first index where two byte arrays differ, or -1.
export function FirstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}

export function CheckSameBytes(got, expected, what) {
  const at = FirstDifference(got, expected);
  if (at >= 0)
    throw new Error(`${what}: differ at byte ${at} of ${expected.length} (got ${got[at]}, expected ${expected[at]}; ` +
                    `lengths ${got.length} and ${expected.length})`);
}

// ---- The server
// plain: without the headers of cross-origin isolation.
export async function StartServer(plain) {
  const server = spawn('python3', [path.join(root, 'web/serve.py'), site, '0', ...(plain ? ['--plain'] : [])],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
  return { address, stop: () => server.kill() };
}

// ---- The browser
export async function StartBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const executablePath = process.env.CHROMIUM || FindOnPath(['chromium', 'chromium-browser', 'google-chrome']);
  return chromium.launch({ executablePath, args, timeout: kHangMs });
}

function FindOnPath(names) {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// A page's uncaught errors are collected in page.errors, and the first ends
// any wait for the page at once, with the error: a handler that failed
// leaves what the test waits for never to come, which would otherwise be
// seen only as a wait running into its hang limit.
export function WatchErrors(page) {
  page.errors = [];
  let Fail = null;
  const failed = new Promise((resolve, reject) => { Fail = reject; });
  failed.catch(() => {});
  page.on('pageerror', (e) => {
    page.errors.push(e.message);
    Fail(new Error(`the page failed while the test waited: ${e.stack || e.message}`));
  });
  const wait = page.waitForFunction.bind(page);
  page.waitForFunction = (...args) => {
    const waiting = wait(...args);
    waiting.catch(() => {});
    return Promise.race([waiting, failed]);
  };
}

// A page of the site with its errors collected; query without '?'.
export async function OpenPage(browser, address, query, viewport) {
  const context = await browser.newContext({ viewport: viewport || { width: 1024, height: 768 }, acceptDownloads: true });
  context.setDefaultTimeout(kHangMs);
  const page = await context.newPage();
  WatchErrors(page);
  await page.goto(address + (query ? '?' + query : ''));
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  return page;
}

// Plays in the page through window.zoomplay; files: {name: Buffer}.
export async function PlayInPage(page, args, files) {
  const payload = {};
  for (const [name, bytes] of Object.entries(files || {})) payload[name] = Array.from(bytes);
  return page.evaluate(async ({ args, payload }) => {
    const files = {};
    for (const [name, bytes] of Object.entries(payload)) files[name] = new Uint8Array(bytes);
    const result = await zoomplay.start(args, files);
    return { exitCode: result.exitCode, finalLine: result.finalLine, err: result.err, crash: result.crash,
             build: result.build, steps: zoomplay.step() };
  }, { args, payload });
}

// What the page holds now: frame(), registers() and the canvas read back.
export async function PageState(page) {
  const state = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { frame: Array.from(zoomplay.frame()), registers: Array.from(zoomplay.registers()),
             canvas: Array.from(data), width: canvas.width, height: canvas.height, step: zoomplay.step() };
  });
  return { ...state, frame: Uint8Array.from(state.frame), registers: Uint8Array.from(state.registers),
           canvas: Uint8Array.from(state.canvas) };
}

// ---- The native player
export function TempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix || 'zoomplay-web-'));
}

export function Native(program, args, cwd) {
  const result = spawnSync(path.join(nativeBuild, program), args, { cwd, encoding: 'latin1', timeout: kHangMs });
  if (result.error) throw result.error;
  return { exitCode: result.status, out: result.stdout, err: result.stderr };
}

export function ReadFiles(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir)) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isFile()) files[name] = fs.readFileSync(full);
  }
  return files;
}

export function ScaleColourComponent(v) { return Math.floor((v * 255 + 31) / 63); }

// An indexed 8-bit PNG as the exporter writes it: pixels and 8-bit palette.
export function ReadIndexedPng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0;
  let palette = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      Check(body[8] === 8 && body[9] === 3 && body[12] === 0, `${file}: not an 8-bit indexed PNG`);
    } else if (type === 'PLTE') {
      palette = Uint8Array.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const v = raw[y * (width + 1) + 1 + x];
      const left = x > 0 ? pixels[y * width + x - 1] : 0;
      const up = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const upLeft = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let p = 0;
      if (filter === 1) p = left;
      else if (filter === 2) p = up;
      else if (filter === 3) p = (left + up) >> 1;
      else if (filter === 4) {
        const e = left + up - upLeft;
        const [a, b, c] = [Math.abs(e - left), Math.abs(e - up), Math.abs(e - upLeft)];
        p = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      pixels[y * width + x] = (v + p) & 255;
    }
  }
  return { width, height, pixels, palette };
}

// The page's state against a native frame: the indices bit for bit, the
// registers as the PNG's palette, and every canvas pixel through them.
export function CheckSameAsNative(state, png, what) {
  CheckSameBytes(state.frame, png.pixels, `${what}: frame()`);
  const scaled = state.registers.map(ScaleColourComponent);
  CheckSameBytes(scaled, png.palette.subarray(0, 768), `${what}: registers()`);
  CheckEqual([state.width, state.height], [320, 200], `${what}: canvas size`);
  const expected = new Uint8Array(320 * 200 * 4);
  for (let i = 0; i < 320 * 200; ++i) {
    const c = png.pixels[i];
    expected.set([png.palette[3 * c], png.palette[3 * c + 1], png.palette[3 * c + 2], 255], 4 * i);
  }
  CheckSameBytes(state.canvas, expected, `${what}: canvas pixels`);
}
