// Assembles the page from web/src: the site a static server serves (its
// files, the service worker's list of them under a cache named by the
// build, the icons drawn from the window's own 32 x 32 picture) and the
// single-file page, with everything inlined and a Content-Security-Policy of
// hashes, that works from file://.
//
//   node site.mjs --source DIR --modules NODE_MODULES --simd A.wasm --scalar B.wasm
//                 --icon ICON.xpm --svg-icon ICON.svg --version V --site DIR --single-file FILE
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['source', 'modules', 'simd', 'scalar', 'icon', 'svg-icon', 'version', 'site', 'single-file']) {
  if (!args[name]) throw new Error(`site.mjs: --${name} is missing`);
}

const read = (path) => readFileSync(path);
const text = (path) => readFileSync(path, 'utf8');
const src = (name) => join(args.source, name);
const uplot = (name) => join(args.modules, 'uplot', 'dist', name);

// --- Icons: the XPM's pixels, each a square of pixels -------------------------

function pixelsOfXpm(xpm) {
  const strings = [...xpm.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
  const [width, height, colours, perPixel] = strings[0].trim().split(/\s+/).map(Number);
  const palette = new Map();
  for (const line of strings.slice(1, 1 + colours)) {
    const key = line.slice(0, perPixel);
    const value = line.slice(perPixel).trim().split(/\s+/)[1];
    palette.set(key, value.toLowerCase() === 'none' ? null : value);
  }
  const rows = strings.slice(1 + colours, 1 + colours + height);
  return { width, height, at: (x, y) => palette.get(rows[y].slice(x * perPixel, (x + 1) * perPixel)) };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function pngOfXpm(xpm, size) {
  const image = pixelsOfXpm(xpm);
  const scale = size / image.width;
  const rows = [];
  for (let y = 0; y < size; ++y) {
    const row = Buffer.alloc(1 + size * 4);  // filter byte 0, then RGBA
    for (let x = 0; x < size; ++x) {
      const colour = image.at(Math.floor(x / scale), Math.floor(y / scale));
      if (colour) {
        row[1 + x * 4] = parseInt(colour.slice(1, 3), 16);
        row[2 + x * 4] = parseInt(colour.slice(3, 5), 16);
        row[3 + x * 4] = parseInt(colour.slice(5, 7), 16);
        row[4 + x * 4] = 255;
      }
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);  // 8 bits, RGBA, deflate, no filter method, no interlace
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0))]);
}

// --- The page's parts -----------------------------------------------------------

const workerSource = text(src('wasm.js')) + '\n' + text(src('worker.js'));
const pageScripts = ['wasm.js', 'uPlot.iife.min.js', 'plot.js', 'page.js'];
const scriptSource = (name) => (name.startsWith('uPlot') ? text(uplot(name)) : text(src(name)));
const html = text(src('index.html')).replaceAll('@VERSION@', args.version);
const xpm = text(args.icon);

// --- The site ------------------------------------------------------------------------

const site = {
  'index.html': null,  // below, once the list is known
  'style.css': read(src('style.css')),
  'uPlot.min.css': read(uplot('uPlot.min.css')),
  'manifest.webmanifest': read(src('manifest.webmanifest')),
  'icon.svg': read(args['svg-icon']),
  'icon-192.png': pngOfXpm(xpm, 192),
  'icon-512.png': pngOfXpm(xpm, 512),
  'worker.js': Buffer.from(workerSource),
  'recconvert-simd.wasm': read(args.simd),
  'recconvert-scalar.wasm': read(args.scalar),
  // uPlot's MIT licence travels with its code.
  'uPlot.LICENSE.txt': read(join(args.modules, 'uplot', 'LICENSE')),
};
for (const name of pageScripts) site[name] = Buffer.from(scriptSource(name));

const siteCsp = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self'",
  "img-src 'self' blob: data:",
  "worker-src 'self' blob:",  // the service worker, and the page's worker from a Blob URL
  "connect-src 'self'",
  "frame-src 'self'",  // the streamed download's frame
  "manifest-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
site['index.html'] = Buffer.from(html
  .replace('@CSP@', siteCsp)
  .replace('@HEAD@', [
    '<link rel="manifest" href="manifest.webmanifest">',
    '<link rel="icon" href="icon.svg" type="image/svg+xml">',
    '<link rel="apple-touch-icon" href="icon-192.png">',
    '<link rel="stylesheet" href="uPlot.min.css">',
    '<link rel="stylesheet" href="style.css">',
  ].join('\n'))
  .replace('@SCRIPTS@', pageScripts.map((name) => `<script src="${name}"></script>`).join('\n')));

// The service worker caches every file but itself, under the build's name.
const assets = ['./', ...Object.keys(site)];
const build = createHash('sha256');
for (const name of Object.keys(site).sort()) build.update(name).update(site[name]);
const buildName = `${args.version}-${build.digest('hex').slice(0, 12)}`;
site['sw.js'] = Buffer.from(text(src('sw.js'))
  .replace('@BUILD@', buildName)
  .replace('@ASSETS@', JSON.stringify(assets)));

mkdirSync(args.site, { recursive: true });
for (const [name, bytes] of Object.entries(site)) writeFileSync(join(args.site, name), bytes);

// --- The single file -----------------------------------------------------------------

const sha256 = (content) => `'sha256-${createHash('sha256').update(content, 'utf8').digest('base64')}'`;
const inline = (content, what) => {
  if (/<\/script/i.test(content) || /<!--/.test(content)) throw new Error(`site.mjs: ${what} cannot be inlined`);
  return content;
};
const style = '\n' + text(uplot('uPlot.min.css')) + '\n' + text(src('style.css'));
const scripts = pageScripts.map((name) => inline('\n' + scriptSource(name) + '\n', name));
const singleCsp = [
  "default-src 'none'",
  `script-src ${scripts.map(sha256).join(' ')} 'wasm-unsafe-eval'`,
  `style-src ${sha256(style)}`,
  'img-src data: blob:',
  'worker-src blob:',
  "connect-src 'none'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');
const iconData = 'data:image/svg+xml;base64,' + read(args['svg-icon']).toString('base64');
const licence = text(join(args.modules, 'uplot', 'LICENSE')).replaceAll('--', '- -');
const single = html
  .replace('<!doctype html>', `<!doctype html>\n<!-- uPlot, inlined below:\n${licence}-->`)
  .replace('@CSP@', singleCsp)
  .replace('@HEAD@', `<link rel="icon" href="${iconData}" type="image/svg+xml">\n<style>${style}</style>`)
  .replace('src="icon.svg"', `src="${iconData}"`)
  .replace('@SCRIPTS@', [
    `<script type="text/plain" id="worker-source">${inline(workerSource, 'worker.js')}</script>`,
    `<script type="application/octet-stream" id="wasm-simd">${read(args.simd).toString('base64')}</script>`,
    `<script type="application/octet-stream" id="wasm-scalar">${read(args.scalar).toString('base64')}</script>`,
    ...scripts.map((s) => `<script>${s}</script>`),
  ].join('\n'));
writeFileSync(args['single-file'], single);
console.log(`site: ${Object.keys(site).length} files, cache ${buildName}; single file: ${single.length} bytes`);
