// Takes the README's picture of the page: the live demo in headless
// Chromium. Usage: node tests/web/screenshot.mjs OUT.png
import { OpenPage, StartBrowser, StartServer, kHangMs } from './harness.mjs';

const server = await StartServer();
const browser = await StartBrowser();
const page = await OpenPage(browser, server.address, 'seed=20251&demo', { width: 960, height: 720 });
await page.click('#play');
await page.waitForFunction(() => zoomplay.step() >= 420, null, { timeout: kHangMs, polling: 'raf' });
await page.screenshot({ path: process.argv[2] });
await browser.close();
server.stop();
