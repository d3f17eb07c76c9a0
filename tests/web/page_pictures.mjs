// Takes the manual's pictures of the page in headless Chromium: the first
// load, the live demo, a sample and an error at half their size, and a
// phone at its own (at half of it its text could not be read).
// Usage: node tests/web/page_pictures.mjs DIR   (after scripts/web.sh --build)
import path from 'node:path';
import { StartBrowser, StartServer, kHangMs } from './harness.mjs';

const dir = process.argv[2];
const server = await StartServer();
const browser = await StartBrowser();

async function Open(query, viewport, phone) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: phone ? 1 : 0.5, hasTouch: phone,
                                             isMobile: phone });
  context.setDefaultTimeout(kHangMs);
  const page = await context.newPage();
  await page.goto(server.address + '?' + query);
  await page.waitForFunction(() => typeof window.zoomplay === 'object');
  await page.evaluate(() => document.getElementById('poster-picture').decode());
  return page;
}
const UntilStep = (page, step) =>
  page.waitForFunction((s) => zoomplay.step() >= s, step, { timeout: kHangMs, polling: 'raf' });
const Shot = (page, name) => page.screenshot({ path: path.join(dir, name) });
const desktop = { width: 1280, height: 800 };

let page = await Open('seed=20251', desktop, false);
await Shot(page, 'page-first-load.png');
await page.click('#big-play');
await UntilStep(page, 420);
await page.mouse.move(640, 500);
await page.waitForTimeout(400);
await Shot(page, 'page-demo.png');
await page.context().close();

page = await Open('seed=7', desktop, false);
await page.click('.sample[data-name="zoom0002.fra"]');
await UntilStep(page, 450);
await page.mouse.move(640, 500);
await page.waitForTimeout(400);
await Shot(page, 'page-sample.png');
// A recording chosen without its path file.
await page.setInputFiles('#pick-files', {
  name: 'zoom0001.fra', mimeType: 'application/octet-stream',
  buffer: Buffer.from(await (await fetch(server.address + 'samples/zoom0001.fra')).arrayBuffer()),
});
await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: kHangMs });
await Shot(page, 'page-error.png');
await page.context().close();

page = await Open('seed=3', { width: 390, height: 844 }, true);
await page.tap('.sample[data-name="zoom0003.fra"]');
await UntilStep(page, 250);
await page.tap('#area');
await page.waitForTimeout(400);
await Shot(page, 'page-phone.png');
await page.context().close();

await browser.close();
server.stop();
