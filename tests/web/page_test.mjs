// The page in headless Chromium: a file opened with the button and by
// dropping it, its facts, the progress, the text saved through each way of
// saving and compared byte for byte with rec2txt's; a cancelled conversion
// leaving the chosen file as it was; a folder, several files and text
// refused; the plot's channels drawn, toggled and zoomed; the page reloaded
// offline from its service worker; the single file from file://; and every
// request of the session on the page's own origin.
//
//   node page_test.mjs BUILD_WEB_DIR REC2TXT SOURCE_DIR MODULES
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { OUTPUTS, writeEdgeFiles } from './edge_files.mjs';
import { launch, rec2txt, serve, sha256, skip } from './support.mjs';

const [buildDir, rec2txtPath, sourceDir, modules] = process.argv.slice(2).map((p) => resolve(p));
const siteDir = join(buildDir, 'site');
if (!existsSync(rec2txtPath)) skip(`no rec2txt at ${rec2txtPath}: build the release preset first`);
const shots = join(buildDir, 'screenshots');
mkdirSync(shots, { recursive: true });

const scratch = mkdtempSync(join(tmpdir(), 'recconvert-page-'));
const files = writeEdgeFiles(join(scratch, 'files'));
files['sample.rec'] = join(sourceDir, 'samples', 'sample.rec');
// Large enough that the conversion reports progress and can be cancelled midway.
const large = join(scratch, 'large.rec');
{
  const records = 3000000;
  const bytes = Buffer.alloc(12 + 28 * records);
  const one = readFileSync(files['range.rec']).subarray(12, 12 + 28 * 3000);
  for (let at = 12; at < bytes.length; at += one.length) one.copy(bytes, at, 0, Math.min(one.length, bytes.length - at));
  writeFileSync(large, bytes);
}

let server;
const origins = [];  // the page's, one for each start of its server
let browser;
const requests = [];  // every request of the session: its URL and what answered it

before(async () => {
  server = await serve(siteDir);
  origins.push(new URL(server.url).origin);
  browser = await launch(modules);
  browser.context.on('request', (r) => requests.push(r.url()));
  // A real save dialog cannot be driven headless: the page's picker gets a
  // file of the origin's private file system (OPFS) instead.
  await browser.context.addInitScript(() => {
    if (location.protocol !== 'http:') return;
    window.showSaveFilePicker = async ({ suggestedName }) => {
      window.pickedName = suggestedName;
      const root = await navigator.storage.getDirectory();
      return root.getFileHandle(suggestedName, { create: true });
    };
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function openPage(url = server.url) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(url);
  await page.waitForSelector('html[data-ready="1"]', { state: 'attached', timeout: 15000 });
  // What the progress line said, and the live region, as they changed.
  await page.evaluate(() => {
    window.progressSeen = [];
    window.announced = [];
    new MutationObserver(() => window.progressSeen.push(document.getElementById('progress-text').textContent))
      .observe(document.getElementById('progress-text'), { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => window.announced.push(document.getElementById('progress-announce').textContent))
      .observe(document.getElementById('progress-announce'), { childList: true, characterData: true, subtree: true });
  });
  return page;
}

// Once the service worker has cached the site and took the page over.
function controlled(page) {
  return page.evaluate(() => navigator.serviceWorker.ready.then(() => new Promise((resolve) => {
    if (navigator.serviceWorker.controller) resolve();
    else navigator.serviceWorker.addEventListener('controllerchange', resolve);
  })));
}

async function scanned(page, count) {
  await page.waitForFunction((n) => Number(document.documentElement.dataset.scanned || 0) >= n, count, { timeout: 60000 });
}

async function converted(page, count = 1) {
  await page.waitForFunction((n) => Number(document.documentElement.dataset.converted || 0) >= n, count, { timeout: 60000 });
}

async function chooseOutput(page, output) {
  await page.check(`input[name="format"][value="${output.format}"]`);
  const o = output.options || {};
  await page.fill('#opt-from', o.from || '');
  await page.fill('#opt-to', o.to || '');
  await page.fill('#opt-missing', o.missing || '');
  await page.fill('#opt-delimiter', o.delimiter === '\t' ? 'tab' : o.delimiter || '');
  await page.setChecked('#opt-decimal-comma', Boolean(o.decimalComma));
  await page.setChecked('#opt-meta', Boolean(o.meta));
  if (output.format !== 'text') {
    await page.selectOption('#opt-time', o.time || 'iso');
    await page.selectOption('#opt-newline', o.newline || 'crlf');
  }
}

// The bytes of a file of the origin's private file system, as a digest.
function opfsDigest(page, name) {
  return page.evaluate(async (n) => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(n)).getFile();
    const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
    return { size: file.size, sha256: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('') };
  }, name);
}

// A drop of real files (or text) from outside the page, as the browser's own.
async function drop(page, data) {
  const cdp = await browser.context.newCDPSession(page);
  await page.locator('#drop-zone').scrollIntoViewIfNeeded();
  const box = await page.locator('#drop-zone').boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const dragData = { items: data.text ? [{ mimeType: 'text/plain', data: data.text }] : [],
    files: data.files || [], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, ...at, data: dragData });
  }
  await cdp.detach();
}

test('a file opened with the button shows its facts, converts with progress, and saves the text rec2txt writes', async () => {
  const page = await openPage();
  await page.setInputFiles('#file-input', large);
  await scanned(page, 1);
  assert.equal(await page.textContent('#fact-records'), '3,000,000');
  assert.equal(await page.textContent('#fact-name'), 'large.rec');
  assert.equal(await page.textContent('#fact-first'), '2009-07-02 00:00:00');
  assert.equal(await page.inputValue('#output-name'), 'CONVFILE.TXT');
  await page.selectOption('#save-method', 'picker');
  await page.click('#convert-button');
  await converted(page);
  const expected = rec2txt(rec2txtPath, large);
  assert.deepEqual(await opfsDigest(page, 'CONVFILE.TXT'), { size: expected.length, sha256: sha256(expected) });
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(seen.some((t) => /^\d+ % — [\d,]+ records, [\d,]+ records a second$/.test(t)), seen.join(' | '));
  const announced = await page.evaluate(() => window.announced);
  assert.ok(announced.includes('Converted.'), announced.join(' | '));
  assert.match(await page.textContent('#result'), /^Saved CONVFILE\.TXT: 3,000,000 records, 0 samples without value, 0 invalid timestamps/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a dropped file converts to the CSV and TSV rec2txt writes, through a streamed download and a Blob', async () => {
  const page = await openPage();
  await controlled(page);
  let drops = 0;
  for (const [name, method, output] of [['range.rec', 'download', OUTPUTS[3]], ['missing.rec', 'blob', OUTPUTS[4]],
    ['wide.rec', 'download', OUTPUTS[1]], ['months.rec', 'blob', OUTPUTS[5]]]) {
    await drop(page, { files: [files[name]] });
    await scanned(page, ++drops);
    assert.equal(await page.textContent('#fact-name'), name);
    await chooseOutput(page, output);
    await page.selectOption('#save-method', method);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#convert-button')]);
    const saved = readFileSync(await download.path());
    const expected = rec2txt(rec2txtPath, files[name], output.args);
    assert.equal(download.suggestedFilename(), name.replace('.rec', '.' + output.format));
    assert.ok(saved.equals(expected), `${name}, ${output.name} by ${method}: ${saved.length} bytes, rec2txt's ${expected.length}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the page is used with the keyboard alone', async () => {
  const page = await openPage();
  await page.keyboard.press('Tab');  // the skip link first
  const tabTo = async (id) => {
    for (let i = 0; i < 40; ++i) {
      if (await page.evaluate((want) => document.activeElement?.id === want, id)) return;
      await page.keyboard.press('Tab');
    }
    assert.fail(`Tab never reached #${id}`);
  };
  // Waited for before tabbing: the browser intercepts file choosers only once
  // asked to, and asked together with the key, it may be asked too late.
  const chooserOpened = page.waitForEvent('filechooser');
  await tabTo('open-button');
  await page.keyboard.press('Enter');
  const chooser = await chooserOpened;
  await chooser.setFiles(files['sample.rec']);
  await scanned(page, 1);
  await tabTo('plot');
  await page.keyboard.press('+');
  await page.waitForFunction(() => /every record of the range read again/.test(document.querySelector('#plot-status').textContent));
  await page.focus('input[name="format"][value="text"]');
  await page.keyboard.press('ArrowDown');  // CSV
  assert.equal(await page.inputValue('#output-name'), 'sample.csv');
  await page.selectOption('#save-method', 'picker');
  await tabTo('convert-button');
  await page.keyboard.press('Enter');
  await converted(page);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'convert-button');
  const expected = rec2txt(rec2txtPath, files['sample.rec'], ['--format', 'csv']);
  assert.deepEqual(await opfsDigest(page, 'sample.csv'), { size: expected.length, sha256: sha256(expected) });
  await page.close();
});

test('a gzip file is read through the browser’s decompressor, as rec2txt reads it', async () => {
  const page = await openPage();
  const bytes = readFileSync(files['range.rec']);
  const gz = join(scratch, 'day1.rec.gz');
  writeFileSync(gz, Buffer.concat([gzipSync(bytes.subarray(0, 30000)), gzipSync(bytes.subarray(30000))]));
  await page.setInputFiles('#file-input', gz);
  await scanned(page, 1);
  assert.match(await page.textContent('#fact-records'), /^3,000 \(after decompression: 84,012 bytes/);
  await chooseOutput(page, OUTPUTS[1]);
  assert.equal(await page.inputValue('#output-name'), 'day1.csv');
  await page.selectOption('#save-method', 'picker');
  await page.click('#convert-button');
  await converted(page);
  const expected = rec2txt(rec2txtPath, gz, OUTPUTS[1].args);
  assert.deepEqual(await opfsDigest(page, 'day1.csv'), { size: expected.length, sha256: sha256(expected) });
  // Bytes after the last member that are no member: corrupt, as rec2txt says.
  const junk = join(scratch, 'junk.rec.gz');
  writeFileSync(junk, Buffer.concat([gzipSync(bytes), Buffer.from('abc')]));
  await page.setInputFiles('#file-input', junk);
  await page.waitForSelector('#open-message:not([hidden])');
  assert.match(await page.textContent('#open-message'), /cannot be decompressed: its gzip data is corrupt or cut off/);
  await page.close();
});

test('cancel stops the conversion and leaves the chosen file as it was', async () => {
  const page = await openPage();
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const writable = await (await root.getFileHandle('CONVFILE.TXT', { create: true })).createWritable();
    await writable.write('what was there before');
    await writable.close();
  });
  const before = await opfsDigest(page, 'CONVFILE.TXT');
  await page.setInputFiles('#file-input', large);
  await scanned(page, 1);
  await page.selectOption('#save-method', 'picker');
  await page.click('#convert-button');
  await page.waitForFunction(() => window.progressSeen.length > 0);
  await page.click('#cancel-button');
  await page.waitForFunction(() => Number(document.documentElement.dataset.cancelled || 0) >= 1, null, { timeout: 30000 });
  assert.match(await page.textContent('#result'), /^Cancelled/);
  assert.deepEqual(await opfsDigest(page, 'CONVFILE.TXT'), before);
  assert.equal(await page.isVisible('#progress-area'), false);
  await page.close();
});

test('a folder, several files and text are refused with the reason; a name is shown as text', async () => {
  const page = await openPage();
  const cases = [
    [{ files: [join(scratch, 'files')] }, /^“files” is a folder\. Open one recorder file/],
    [{ files: [files['40.rec'], files['cut.rec']] }, /^That is 2 files\. Drop one recorder file at a time/],
    [{ text: 'not a file' }, /^That is text, not a file\./],
  ];
  for (const [data, message] of cases) {
    await drop(page, data);
    await page.waitForSelector('#open-message:not([hidden])');
    assert.match(await page.textContent('#open-message'), message);
    assert.equal(await page.isVisible('#convert-section'), false);
  }
  // A name that looks like markup is shown as the text it is.
  const markup = join(scratch, '<img src=x onerror="window.ran=1">.rec');
  writeFileSync(markup, readFileSync(files['40.rec']));
  await page.setInputFiles('#file-input', markup);
  await scanned(page, 1);
  assert.equal(await page.textContent('#fact-name'), '<img src=x onerror="window.ran=1">.rec');
  assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 1);  // the logo alone
  assert.equal(await page.evaluate(() => window.ran), undefined);
  // An xz file by name: browsers have gzip alone.
  writeFileSync(join(scratch, 'day1.rec.xz'), 'x');
  await page.setInputFiles('#file-input', join(scratch, 'day1.rec.xz'));
  await page.waitForSelector('#open-message:not([hidden])');
  assert.match(await page.textContent('#open-message'), /is xz-compressed, which browsers cannot decompress/);
  await page.close();
});

// How many pixels of the plot's canvas have a channel's colour.
function pixelsOf(page, colour) {
  return page.evaluate((hex) => {
    const canvas = document.querySelector('#plot canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    let n = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - r) < 8 && Math.abs(data[i + 1] - g) < 8 && Math.abs(data[i + 2] - b) < 8 && data[i + 3] > 200) ++n;
    }
    return n;
  }, colour);
}

// The share of the plotting area's pixel columns where a channel's colour is drawn.
function coverageOf(page, colour) {
  return page.evaluate((hex) => {
    const canvas = document.querySelector('#plot canvas');
    const over = document.querySelector('#plot .u-over').getBoundingClientRect();
    const box = canvas.getBoundingClientRect();
    const ratio = canvas.width / box.width;
    const left = Math.round((over.left - box.left) * ratio);
    const width = Math.round(over.width * ratio);
    const data = canvas.getContext('2d').getImageData(left, 0, width, canvas.height).data;
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const drawn = new Set();
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - r) < 8 && Math.abs(data[i + 1] - g) < 8 && Math.abs(data[i + 2] - b) < 8) drawn.add((i / 4) % width);
    }
    return drawn.size / width;
  }, colour);
}

test('the plot draws the channels, toggles them, and zooms into a range read again at full detail', async () => {
  const page = await openPage();
  await page.setInputFiles('#file-input', files['range.rec']);
  await scanned(page, 1);
  await page.waitForSelector('#plot canvas');
  const ch0 = '#4e79a7';
  const ch2 = '#e15759';
  assert.ok(await pixelsOf(page, ch0) > 500, 'ch0 is drawn');
  assert.ok(await pixelsOf(page, ch2) > 500, 'ch2 is drawn');
  await page.locator('#plot').screenshot({ path: join(shots, 'plot-whole.png') });
  await page.uncheck('#channel-toggles label:nth-child(1) input');
  await page.waitForTimeout(100);
  assert.equal(await pixelsOf(page, ch0), 0, 'ch0 is hidden');
  await page.check('#channel-toggles label:nth-child(1) input');
  const range = () => page.evaluate(() => document.querySelector('#plot-status').textContent);
  const whole = await page.evaluate(() => [...document.querySelectorAll('.u-legend')].length);
  assert.equal(whole, 1);
  // Drag across a tenth of the plot: the range becomes that tenth.
  await page.locator('#plot').scrollIntoViewIfNeeded();
  const over = await page.locator('#plot .u-over').boundingBox();
  await page.mouse.move(over.x + over.width * 0.4, over.y + over.height / 2);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width * 0.5, over.y + over.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => /every record of the range read again/.test(document.querySelector('#plot-status').textContent));
  const status = await range();
  const [, from, to] = status.match(/Shown: (\S+ \S+) to (\S+ \S+),/);
  const seconds = (t) => Date.parse(t.replace(' ', 'T') + 'Z') / 1000;
  const wholeSpan = seconds('2009-07-04 01:59:03') - seconds('2009-07-02 00:00:00');
  const zoomed = seconds(to) - seconds(from);
  assert.ok(zoomed > wholeSpan * 0.05 && zoomed < wholeSpan * 0.15, status);
  // The range's records fill it from end to end, every one read again
  // (ch0 alone, that no other channel covers it).
  const only = async (channel) => {
    for (let c = 0; c < 10; ++c) await page.setChecked(`#channel-toggles label:nth-child(${c + 1}) input`, c === channel);
  };
  await only(0);
  await page.mouse.move(0, 0);  // no channel in focus, none dimmed
  await page.locator('#plot').screenshot({ path: join(shots, 'plot-zoomed-ch0.png') });
  assert.ok(await coverageOf(page, ch0) > 0.95, `ch0 drawn across ${await coverageOf(page, ch0)} of the range`);
  for (let c = 1; c < 10; ++c) await page.check(`#channel-toggles label:nth-child(${c + 1}) input`);
  // The wheel zooms out around the pointer; Home shows the whole file again.
  await page.mouse.move(over.x + over.width / 2, over.y + over.height / 2);
  await page.mouse.wheel(0, 300);
  await page.waitForFunction((z) => {
    const m = document.querySelector('#plot-status').textContent.match(/Shown: ([\d-]+ [\d:]+) to ([\d-]+ [\d:]+)/);
    const s = (t) => Date.parse(t.replace(' ', 'T') + 'Z') / 1000;
    return m && s(m[2]) - s(m[1]) > z * 1.2;
  }, zoomed);
  await page.focus('#plot');
  await page.keyboard.press('Home');
  await page.waitForFunction(() => /^Shown: 2009-07-02 00:00:00 to 2009-07-04 /.test(document.querySelector('#plot-status').textContent));
  // The view as PNG and SVG.
  const [png] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
  assert.equal(readFileSync(await png.path()).subarray(1, 4).toString(), 'PNG');
  const [svg] = await Promise.all([page.waitForEvent('download'), page.click('#save-svg')]);
  const svgText = readFileSync(await svg.path(), 'utf8');
  assert.equal((svgText.match(/<path /g) || []).length, 10, 'a path per channel');
  assert.equal(svg.suggestedFilename(), 'range.svg');
  await page.screenshot({ path: join(shots, 'page.png'), fullPage: true });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.setInputFiles('#file-input', files['sample.rec']);
  await scanned(page, 2);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(shots, 'page-dark.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('after one visit the page loads and converts offline, from its service worker alone', async () => {
  const page = await openPage();
  await controlled(page);
  const offlineServer = server;
  await offlineServer.close();  // nothing answers on the network any more
  const answered = [];
  page.on('requestfinished', async (r) => answered.push({ url: r.url(), sw: (await r.response())?.fromServiceWorker() }));
  page.on('requestfailed', (r) => answered.push({ url: r.url(), failed: r.failure()?.errorText }));
  await browser.context.setOffline(true);
  await page.reload();
  await page.waitForSelector('html[data-ready="1"]', { state: 'attached', timeout: 15000 });
  await page.setInputFiles('#file-input', files['sample.rec']);
  await scanned(page, 1);
  await page.selectOption('#save-method', 'blob');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#convert-button')]);
  assert.ok(readFileSync(await download.path()).equals(rec2txt(rec2txtPath, files['sample.rec'])));
  const network = answered.filter((a) => /^https?:/.test(a.url) && !a.sw);
  assert.deepEqual(network, [], 'every request answered by the service worker');
  assert.ok(answered.length >= 5, 'the page and its files were asked for');
  await browser.context.setOffline(false);
  server = await serve(siteDir);  // for the tests after this one
  origins.push(new URL(server.url).origin);
  await page.close();
});

test('a new build replaces the cached site whole and deletes the old cache, no other', async () => {
  const copy = join(scratch, 'site');
  cpSync(siteDir, copy, { recursive: true });
  const own = await serve(copy);
  origins.push(new URL(own.url).origin);
  try {
    const page = await openPage(own.url);
    await controlled(page);
    const first = await page.evaluate(() => caches.keys());
    assert.equal(first.length, 1);
    assert.match(first[0], /^recconvert-2\.0\.0\.0-[0-9a-f]{12}$/);
    await page.evaluate(() => caches.open('another-app'));
    // The next build: its service worker names another cache.
    const sw = readFileSync(join(copy, 'sw.js'), 'utf8');
    writeFileSync(join(copy, 'sw.js'), sw.replace(first[0], 'recconvert-next'));
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    // The new worker caches the site, then takes over and deletes the old cache.
    let keys = [];
    for (let tries = 0; tries < 100; ++tries) {
      keys = (await page.evaluate(() => caches.keys())).sort();
      if (!keys.includes(first[0])) break;
      await page.waitForTimeout(100);
    }
    assert.deepEqual(keys, ['another-app', 'recconvert-next']);
    await page.close();
  } finally {
    await own.close();
  }
});

test('the single file works from file://, with its worker from a Blob URL', async () => {
  const page = await openPage('file://' + join(buildDir, 'recconvert.html'));
  assert.equal(await page.evaluate(() => document.documentElement.dataset.wasm), 'simd');
  await page.setInputFiles('#file-input', files['months.rec']);
  await scanned(page, 1);
  assert.equal(await page.textContent('#fact-invalid'), '15');
  await chooseOutput(page, OUTPUTS[1]);
  await page.selectOption('#save-method', 'blob');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#convert-button')]);
  assert.ok(readFileSync(await download.path()).equals(rec2txt(rec2txtPath, files['months.rec'], OUTPUTS[1].args)));
  // The Content-Security-Policy lets nothing connect anywhere.
  const blocked = await page.evaluate(() => fetch('http://127.0.0.1:9/').then(() => false, () => true));
  assert.ok(blocked);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('no request of the session went to another origin', () => {
  const elsewhere = requests.filter((url) => /^https?:/.test(url) && !origins.includes(new URL(url).origin) &&
    !url.startsWith('http://127.0.0.1:9/'));
  assert.deepEqual(elsewhere, []);
  assert.ok(requests.length > 10);
});
