// What the page's tests share: a static server on the loopback address that
// logs every request, headless Chromium (Debian's, or RECCONVERT_CHROMIUM)
// driven by playwright-core with a fresh profile and none of its own
// network traffic, and the files the tests convert.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { createRequire } from 'node:module';

export const SKIP = 77;  // CTest's SKIP_RETURN_CODE for these tests

export function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(SKIP);
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
};

// Serves root on 127.0.0.1; requests lists what it was asked for.
export async function serve(root) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const connections = new Set();
  server.on('connection', (socket) => { connections.add(socket); socket.on('close', () => connections.delete(socket)); });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => { for (const s of connections) s.destroy(); server.close(resolve); }),
  };
}

function chromiumPath() {
  if (process.env.RECCONVERT_CHROMIUM) return process.env.RECCONVERT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
    if (found) return found;
  }
  return null;
}

// playwright-core from the page's npm packages (web/node_modules).
export function playwright(modules) {
  const require = createRequire(resolve(modules, 'noop.js'));
  try {
    return require('playwright-core');
  } catch {
    skip(`playwright-core is not in ${modules}: run 'npm ci --prefix web'`);
  }
  return null;
}

// A browser with a fresh profile, as the project's guide says to start it.
export async function launch(modules, options = {}) {
  const executablePath = chromiumPath();
  if (!executablePath) skip('no Chromium on PATH (Debian: chromium) and RECCONVERT_CHROMIUM unset');
  const { chromium } = playwright(modules);
  const profile = mkdtempSync(join(tmpdir(), 'recconvert-web-'));
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--disable-gpu'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, acceptDownloads: true,
    viewport: { width: 1280, height: 900 }, ...options,
  });
  return {
    context,
    profile,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// rec2txt's output of a file with its options, as bytes.
export function rec2txt(program, input, options = []) {
  return execFileSync(program, ['-q', ...options, '-o', '-', input], { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] });
}

export function sha256(bytes) {
  return execFileSync('sha256sum', { input: bytes }).toString().split(' ')[0];
}
