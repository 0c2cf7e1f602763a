// The page's worker (web/src/worker.js with wasm.js, as the site serves it)
// run in Node, converting the layout's edge files in every output with the
// SIMD module and the scalar one, byte for byte against rec2txt's; gzip
// files through DecompressionStream; xz, bzip2 and zstd refused by name;
// offsets past 4 GiB kept exact.
//
//   node conversion_test.mjs SITE REC2TXT SOURCE_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { gzipSync } from 'node:zlib';
import { OUTPUTS, writeEdgeFiles } from './edge_files.mjs';
import { rec2txt, skip } from './support.mjs';

const [site, rec2txtPath, sourceDir] = process.argv.slice(2);
if (!existsSync(rec2txtPath)) skip(`no rec2txt at ${rec2txtPath}: build the release preset first`);

// The worker in a context of its own, with what a browser's worker has.
async function startWorker(wasmName) {
  const answers = [];
  const waiters = [];
  const sandbox = {
    Blob, File, ReadableStream, TransformStream, DecompressionStream, TextEncoder, WebAssembly, performance, console,
    setTimeout, clearTimeout,
    postMessage(message) {
      answers.push(message);
      for (const w of waiters.splice(0)) w();
    },
  };
  sandbox.self = sandbox;
  vm.createContext(sandbox);
  vm.runInContext(readFileSync(join(site, 'worker.js'), 'utf8'), sandbox, { filename: 'worker.js' });
  let nextId = 1;
  const send = (message) => {
    const id = nextId++;
    sandbox.onmessage({ data: { ...message, id } });
    return id;
  };
  // The answer to id that ends its job.
  const ended = async (id, types) => {
    for (;;) {
      const found = answers.find((a) => a.id === id && types.includes(a.type));
      if (found) return found;
      await new Promise((resolve) => waiters.push(resolve));
    }
  };
  const wasm = readFileSync(join(site, wasmName));
  await ended(send({ type: 'init', wasm: wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length) }), ['ready']);
  return {
    async convert(path, output, name) {
      const file = new File([readFileSync(path)], name || path.split('/').pop());
      const id = send({ type: 'convert', file, format: output.format, options: output.options || null,
        sink: { kind: 'blob' } });
      const answer = await ended(id, ['converted', 'failed', 'cancelled']);
      if (answer.type !== 'converted') return answer;
      return { ...answer, bytes: Buffer.from(await answer.blob.arrayBuffer()) };
    },
    async scan(path) {
      const file = new File([readFileSync(path)], path.split('/').pop());
      return ended(send({ type: 'scan', file, columns: 500 }), ['scanned', 'failed']);
    },
  };
}

const scratch = mkdtempSync(join(tmpdir(), 'recconvert-conversion-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
const files = writeEdgeFiles(scratch);
files['sample.rec'] = join(sourceDir, 'samples', 'sample.rec');

for (const wasmName of ['recconvert-simd.wasm', 'recconvert-scalar.wasm']) {
  test(`${wasmName}: every edge file in every output is rec2txt's, byte for byte`, async () => {
    const worker = await startWorker(wasmName);
    for (const output of OUTPUTS) {
      for (const [name, path] of Object.entries(files)) {
        const expected = rec2txt(rec2txtPath, path, output.args);
        const got = await worker.convert(path, output);
        assert.equal(got.type, 'converted', `${name}, ${output.name}: ${JSON.stringify(got.error)}`);
        assert.ok(got.bytes.equals(expected), `${name}, ${output.name}: ${got.bytes.length} bytes, rec2txt's ${expected.length}`);
      }
    }
  });
}

test('the facts of a file are those rec2txt counts', async () => {
  const worker = await startWorker('recconvert-simd.wasm');
  for (const name of ['months.rec', 'missing.rec', 'cut.rec', 'five.rec', 'random.rec']) {
    const summary = JSON.parse(execFileSync(rec2txtPath,
      ['-q', '--summary', 'json', '-fo', join(scratch, 'out.txt'), files[name]], { stdio: ['ignore', 'pipe', 'ignore'] })).files[0];
    const facts = (await worker.scan(files[name])).counts;
    assert.equal(facts.records, summary.records_read, name);
    assert.equal(facts.samplesWithoutValue, summary.samples_without_value, name);
    assert.equal(facts.partialRecordBytes, summary.trailing_bytes, name);
    assert.equal(12 - facts.headerBytes, summary.missing_header_bytes, name);
    assert.equal(facts.invalidTimestamps, summary.invalid_timestamps, name);
  }
});

test('a gzip file converts as rec2txt converts it; other compressions are refused by name', async () => {
  const worker = await startWorker('recconvert-simd.wasm');
  const gz = join(scratch, 'range.rec.gz');
  // Two members, as gzip writes a file appended to: rec2txt reads both.
  const bytes = readFileSync(files['range.rec']);
  writeFileSync(gz, Buffer.concat([gzipSync(bytes.subarray(0, 40000)), gzipSync(bytes.subarray(40000))]));
  const got = await worker.convert(gz, OUTPUTS[0]);
  assert.equal(got.type, 'converted', JSON.stringify(got.error));
  assert.ok(got.bytes.equals(rec2txt(rec2txtPath, gz)), 'the text of the gzip file');
  const corrupt = join(scratch, 'corrupt.rec.gz');
  const whole = gzipSync(bytes);
  writeFileSync(corrupt, whole.subarray(0, whole.length / 2));
  assert.equal((await worker.convert(corrupt, OUTPUTS[0])).error.code, 'corrupt-compressed');
  for (const [suffix, format] of [['.xz', 'xz'], ['.bz2', 'bzip2'], ['.zst', 'zstd']]) {
    const failed = await worker.convert(files['40.rec'], OUTPUTS[0], 'day1.rec' + suffix);
    assert.equal(failed.error.code, 'compression-not-read');
    assert.equal(failed.error.detail, format);
  }
});

test('offsets and counts past 4 GiB stay exact', async () => {
  const api = (() => {
    const sandbox = {};
    sandbox.self = sandbox;
    vm.createContext(sandbox);
    vm.runInContext(readFileSync(join(site, 'worker.js'), 'utf8').split("'use strict';\n\n/* global Recconvert */")[0], sandbox);
    return sandbox.Recconvert;
  })();
  const big = 12 + 28 * 200000000 + 5;  // 5.6 GB
  assert.equal(api.recordCount(big), 200000000);
  assert.equal(api.recordOffset(200000000), 12 + 28 * 200000000);
  assert.equal(api.recordOffset(153391689), 4294967304);  // the first past 2^32
  assert.equal(api.recordCount(2 ** 32 + 12), Math.floor(2 ** 32 / 28));
});
