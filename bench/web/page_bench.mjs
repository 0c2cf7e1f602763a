// The page in Chromium against its floors: for each way of saving, the
// conversion of a file against the same bytes written from memory into the
// same sink by the same page, interleaved, medians; the first picture of the
// plot; and the peak memory of the page's and the browser's processes
// converting a large file. bench/web/run.sh runs it.
//
//   node page_bench.mjs SITE MODULES RECGEN [--records N] [--rounds R] [--memory FILE...]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, serve } from '../../tests/web/support.mjs';

const [site, modules, recgen, ...rest] = process.argv.slice(2);
const option = (name, fallback) => {
  const at = rest.indexOf(name);
  return at >= 0 ? rest[at + 1] : fallback;
};
const records = Number(option('--records', 2000000));
const rounds = Number(option('--rounds', 5));
const memoryFiles = rest.includes('--memory') ? rest.slice(rest.indexOf('--memory') + 1) : [];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const scratch = mkdtempSync(join(tmpdir(), 'recconvert-bench-'));
const input = join(scratch, 'bench.rec');
execFileSync(recgen, ['-n', String(records), input]);

const server = await serve(site);
let browser;
// The save dialog answered with a file of the origin's private file system.
async function startBrowser() {
  if (browser) await browser.close();
  page = null;
  browser = await launch(modules, { downloadsPath: join(scratch, 'downloads') });
  await browser.context.addInitScript(() => {
    window.showSaveFilePicker = async ({ suggestedName }) => {
      const root = await navigator.storage.getDirectory();
      return root.getFileHandle(suggestedName, { create: true });
    };
  });
}
let page;
let conversions = 0;
await startBrowser();
// A page of its own for each part, so that one's garbage is not the next one's.
async function newPage() {
  if (page) await page.close();
  page = await browser.context.newPage();
  page.on('crash', () => console.log('the page crashed'));
  await page.goto(server.url + '#bench');
  await page.waitForSelector('html[data-ready="1"]', { state: 'attached' });
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => new Promise((resolve) => {
    if (navigator.serviceWorker.controller) resolve();
    else navigator.serviceWorker.addEventListener('controllerchange', resolve);
  })));
  conversions = 0;
}
await newPage();

async function openFile(path, count) {
  await page.setInputFiles('#file-input', path);
  await page.waitForFunction((n) => Number(document.documentElement.dataset.scanned || 0) >= n && document.documentElement.dataset.firstPictureMs, count, { timeout: 600000 });
}

// One conversion by the page's own button; its time as the worker measured it.
async function convert(method) {
  await page.selectOption('#save-method', method);
  const download = method === 'picker' ? null : page.waitForEvent('download', { timeout: 600000 });
  await page.click('#convert-button');
  await page.waitForFunction((n) => Number(document.documentElement.dataset.converted || 0) >= n, ++conversions, { timeout: 600000 });
  if (download) await (await download).delete();
  return Number(await page.evaluate(() => document.documentElement.dataset.convertedMs));
}

async function floor(method) {
  const download = method === 'picker' ? null : page.waitForEvent('download', { timeout: 600000 });
  const ms = await page.evaluate((m) => window.recconvertBench.floor(m, 'text'), method);
  if (download) await (await download).delete();
  return ms;
}

// --- The sinks against their floors ------------------------------------------------
await openFile(input, 1);
const textBytes = await page.evaluate(() => window.recconvertBench.toMemory('text', null));
console.log(`${records.toLocaleString('en')} records, ${(statSync(input).size / 1e6).toFixed(1)} MB in, ${(textBytes / 1e6).toFixed(1)} MB of text; ${rounds} rounds each, interleaved`);
console.log('sink                      conversion   floor   ratio');
const results = {};
for (const method of ['picker', 'download', 'blob']) {
  const times = { conversion: [], floor: [] };
  await convert(method);  // one of each first, not timed: the caches and the JIT warmed
  await floor(method);
  for (let r = 0; r < rounds; ++r) {
    times.conversion.push(await convert(method));
    times.floor.push(await floor(method));
  }
  const c = median(times.conversion);
  const f = median(times.floor);
  results[method] = c / f;
  const name = { picker: 'createWritable (OPFS)', download: 'service-worker download', blob: 'Blob' }[method];
  console.log(`${name.padEnd(25)} ${c.toFixed(0).padStart(7)} ms ${f.toFixed(0).padStart(5)} ms  ${(c / f).toFixed(2)}`);
}

// --- The first picture ------------------------------------------------------------------
await newPage();
const pictures = [];
for (let r = 0; r < rounds; ++r) {
  await openFile(input, 1 + r);
  pictures.push(Number(await page.evaluate(() => document.documentElement.dataset.firstPictureMs)));
}
const readMs = Number(await page.evaluate(() => document.documentElement.dataset.readMs));
console.log(`first picture after the file was read: median ${median(pictures).toFixed(1)} ms (reading and reducing it: ${readMs.toFixed(0)} ms)`);

// --- Memory -----------------------------------------------------------------------------
// The browser's processes (the one started with the profile, and every
// process below it), each by its kind, from /proc.
function processesOfProfile() {
  const all = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      // Chromium's children rewrite their command line as one line of words.
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      const parent = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1];
      all.push({ pid, parent, command });
    } catch {
      // ended meanwhile
    }
  }
  const browserProcess = all.find((p) => p.command.some((a) => a === '--user-data-dir=' + browser.profile) &&
    !p.command.some((a) => a.startsWith('--type=')));
  if (!browserProcess) return [];
  const ours = new Set([browserProcess.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!ours.has(p.pid) && ours.has(p.parent)) {
        ours.add(p.pid);
        grew = true;
      }
    }
  }
  return all.filter((p) => ours.has(p.pid)).map((p) => {
    const type = (p.command.find((a) => a.startsWith('--type=')) || '--type=browser').slice(7);
    const utility = (p.command.find((a) => a.startsWith('--utility-sub-type=')) || '').slice(19).split('.').pop();
    return { pid: p.pid, kind: utility ? `utility (${utility})` : type };
  }).filter((p) => p.kind !== 'zygote');
}
function residentKiB(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
  } catch {
    return 0;
  }
}

for (const path of memoryFiles) {
  await startBrowser();  // a browser of its own: nothing of the runs before in its memory
  await newPage();
  await openFile(path, 1);
  const peak = {};
  const before = {};
  const processes = processesOfProfile();
  for (const p of processes) before[p.kind] = (before[p.kind] || 0) + residentKiB(p.pid);
  const peakOf = {};  // each renderer's own, by pid
  let sampling = true;
  const samples = (async () => {
    while (sampling) {
      const now = {};
      for (const p of processesOfProfile()) now[p.kind] = (now[p.kind] || 0) + residentKiB(p.pid);
      for (const [kind, kib] of Object.entries(now)) peak[kind] = Math.max(peak[kind] || 0, kib);
      for (const p of processesOfProfile().filter((q) => q.kind === 'renderer')) {
        const kib = residentKiB(p.pid);
        peakOf[p.pid] = peakOf[p.pid] || { before: kib, peak: 0 };
        peakOf[p.pid].peak = Math.max(peakOf[p.pid].peak, kib);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  const started = Date.now();
  await convert('picker');
  sampling = false;
  await samples;
  const seconds = (Date.now() - started) / 1000;
  await page.evaluate(async () => {  // the text is not kept
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('CONVFILE.TXT');
  });
  console.log(`memory converting ${(statSync(path).size / 2 ** 30).toFixed(2)} GiB through createWritable (${seconds.toFixed(1)} s), VmRSS before -> peak:`);
  for (const kind of Object.keys(peak).sort()) {
    console.log(`  ${kind.padEnd(28)} ${((before[kind] || 0) / 1024).toFixed(0).padStart(5)} -> ${(peak[kind] / 1024).toFixed(0).padStart(5)} MiB`);
  }
  for (const [pid, r] of Object.entries(peakOf)) {
    console.log(`    renderer ${pid.padEnd(18)} ${(r.before / 1024).toFixed(0).padStart(5)} -> ${(r.peak / 1024).toFixed(0).padStart(5)} MiB`);
  }
}

await browser.close();
await server.close();
rmSync(scratch, { recursive: true, force: true });
const worst = Math.max(...Object.values(results));
console.log(worst <= 1.3 ? 'every sink within 1.3x its floor' : `a sink at ${worst.toFixed(2)}x its floor: above 1.3x`);
