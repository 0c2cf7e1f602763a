// The README's picture of the page (docs/web.png): the site of build/web in
// headless Chromium, a file recgen made opened in it, its facts and plot.
//   node web/screenshot.mjs [OUT.png]     (after the web and release builds)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launch, serve } from '../tests/web/support.mjs';

const root = resolve(new URL('..', import.meta.url).pathname);
const out = resolve(process.argv[2] || join(root, 'docs', 'web.png'));
const scratch = mkdtempSync(join(tmpdir(), 'recconvert-shot-'));
const input = join(scratch, 'day1.rec');
execFileSync(join(root, 'build/release/tools/recgen'), ['-n', '200000', input]);
const server = await serve(join(root, 'build/web/web/site'));
const browser = await launch(join(root, 'web/node_modules'), { viewport: { width: 1100, height: 1180 } });
try {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="1"]', { state: 'attached' });
  await page.setInputFiles('#file-input', input);
  await page.waitForSelector('html[data-first-picture-ms]', { state: 'attached' });
  // Two hours of the two days, dragged across, read again in full; then the
  // read-out under the pointer.
  const over = await page.locator('#plot .u-over').boundingBox();
  await page.mouse.move(over.x + over.width * 0.30, over.y + over.height * 0.5);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width * 0.33, over.y + over.height * 0.5, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => /every record/.test(document.querySelector('#plot-status').textContent));
  await page.mouse.move(over.x + over.width * 0.42, over.y + over.height * 0.5);
  await page.waitForTimeout(200);
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1100, height: 1180 } });
  console.log('wrote', out);
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
