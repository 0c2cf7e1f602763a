// The page's worker: reads the chosen file as a stream, a block at a time,
// through the WebAssembly module (wasm.js, joined before this file), for its
// facts and plot and for its conversion, and writes the text into the sink
// the page chose. Nothing of the file is held beyond a block and the writes
// in flight, whatever its size.
'use strict';

/* global Recconvert */

let converter = null;  // the WebAssembly module (wasm.js)
let moduleReady = null;
let wholeScan = null;       // the open file's scan: facts, overview, where ranges lie
let openFile = null;
let viewGeneration = 0;     // a newer view makes an older one's reading stop
const cancelled = new Set();  // conversions the page cancelled

// Writes in flight at a time: the browser writes one while the next is
// formatted (a 1 GB file through createWritable kept its memory flat so).
const WRITES_IN_FLIGHT = 4;
const PROGRESS_EVERY_MS = 100;

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

class Stopped extends Error {}

// The decompressor a file's name calls for: gzip where the browser has it,
// null for none; throws for a format browsers cannot read.
function compressionOf(name) {
  const lower = name.toLowerCase();
  if (lower.endsWith('.gz')) return 'gzip';
  for (const [suffix, format] of [['.xz', 'xz'], ['.bz2', 'bzip2'], ['.zst', 'zstd']]) {
    if (lower.endsWith(suffix)) {
      const error = new Error(format);
      error.code = 'compression-not-read';
      error.refusal = true;
      throw error;
    }
  }
  return null;
}

// The file's bytes as a stream, decompressed where its name says so; counts
// the bytes read of the file itself into progress.read.
function fileStream(file, progress) {
  const compression = compressionOf(file.name);
  if (compression === 'gzip') return gzipStream(file, progress);
  return file.stream().pipeThrough(new TransformStream({
    transform(chunk, controller) {
      progress.read += chunk.byteLength;
      controller.enqueue(chunk);
    },
  }));
}

// gzip's members one after another, as gzip writes a file appended to, and
// as rec2txt reads them: the browser's DecompressionStream ends at the first
// member's end ("Junk found after end of compressed data"), so each member is
// decompressed on its own from where the one before it ended. That end is
// found from what the member gave: its last 4 bytes are its decompressed size
// (ISIZE, modulo 2^32), and the next member starts with gzip's signature.
const GZIP_SIGNATURE = [0x1f, 0x8b, 0x08];
const MEMBER_END_WINDOW = 1 << 20;  // the decompressor is never fed further ahead than this

function gzipStream(file, progress) {
  let start = 0;  // where the member starts in the file
  let fed = 0;    // bytes of the file given to its decompressor
  let size = 0;   // bytes it gave
  let reader = null;
  const open = () => {
    fed = 0;
    size = 0;
    const counted = file.slice(start).stream().pipeThrough(new TransformStream({
      transform(chunk, controller) {
        fed += chunk.byteLength;
        progress.read = start + fed;
        controller.enqueue(chunk);
      },
    }));
    reader = counted.pipeThrough(new DecompressionStream('gzip')).getReader();
  };
  return new ReadableStream({
    start: open,
    async pull(controller) {
      for (;;) {
        try {
          const { done, value } = await reader.read();
          if (done) {
            controller.close();
          } else {
            size += value.byteLength;
            controller.enqueue(value);
          }
          return;
        } catch (error) {
          // Anything but another member after this one is corrupt data, as for rec2txt.
          if (!/junk/i.test(String(error && error.message))) throw error;
          const next = await nextMember(file, start, fed, size);
          if (next === null) throw error;
          start = next;
          open();
        }
      }
    },
    cancel(reason) {
      return reader.cancel(reason);
    },
  }, { highWaterMark: 0 });
}

// Where the member after the one at `start` begins, or null: the first place
// within the bytes fed whose 4 bytes before hold the member's size and which
// starts with the signature.
async function nextMember(file, start, fed, size) {
  const from = start + Math.max(0, fed - MEMBER_END_WINDOW);
  const bytes = new Uint8Array(await file.slice(from, start + fed).arrayBuffer());
  const isize = size % 2 ** 32;
  for (let p = Math.max(4, start + 18 - from); p + GZIP_SIGNATURE.length <= bytes.length; ++p) {
    if (bytes[p] !== GZIP_SIGNATURE[0] || bytes[p + 1] !== GZIP_SIGNATURE[1] || bytes[p + 2] !== GZIP_SIGNATURE[2]) continue;
    const stored = bytes[p - 4] + bytes[p - 3] * 2 ** 8 + bytes[p - 2] * 2 ** 16 + bytes[p - 1] * 2 ** 24;
    if (stored === isize) return from + p;
  }
  return null;
}

// Reads stream into job's piece, `skip` bytes left out first, and calls
// take(size) each time the piece is full and at the end. Stops with Stopped
// when stop() says so.
async function readPieces(stream, job, take, stop, skip = 0) {
  const reader = stream.getReader();
  let filled = 0;
  let piece = job.piece();
  try {
    // The next chunk is asked for before this one is formatted, so that the
    // browser reads it meanwhile.
    let next = reader.read();
    for (;;) {
      const { done, value } = await next;
      if (done) break;
      next = reader.read();
      if (stop()) throw new Stopped();
      let at = 0;
      if (skip > 0) {
        at = Math.min(skip, value.byteLength);
        skip -= at;
      }
      while (at < value.byteLength) {
        const n = Math.min(value.byteLength - at, job.capacity - filled);
        piece.set(value.subarray(at, at + n), filled);
        filled += n;
        at += n;
        if (filled === job.capacity) {
          await take(filled);
          filled = 0;
          piece = job.piece();  // the converter's memory may have grown
        }
      }
    }
    if (filled > 0) await take(filled);
  } catch (error) {
    reader.cancel().catch(() => {});
    throw error;
  }
}

function errorMessage(error) {
  if (error && error.refusal) return { code: error.code, detail: error.message };
  if (error instanceof TypeError || (error && /^Z_/.test(error.code))) {
    // DecompressionStream's failures (zlib's, in Node): data that is not
    // gzip, corrupt or cut off.
    return { code: 'corrupt-compressed', detail: String(error.message || error) };
  }
  if (error && error.name === 'NotReadableError') return { code: 'not-readable', detail: error.message };
  if (error && error.name === 'NotFoundError') return { code: 'not-found', detail: error.message };
  return { code: 'other', detail: String(error && error.message || error) };
}

// --- The file's facts and plot ---------------------------------------------

async function scanFile(id, file, columns) {
  if (wholeScan) wholeScan.delete();
  wholeScan = null;
  openFile = file;
  const scan = converter.scan(null);
  const progress = { read: 0 };
  let lastPost = 0;
  const generation = ++viewGeneration;
  const started = performance.now();
  await readPieces(fileStream(file, progress), scan, async (size) => {
    scan.feed(size, 0);
    const now = performance.now();
    if (now - lastPost > PROGRESS_EVERY_MS) {
      lastPost = now;
      post({ type: 'scan-progress', id, read: progress.read, total: file.size });
    }
  }, () => generation !== viewGeneration);
  const readMs = performance.now() - started;
  wholeScan = scan;
  const counts = scan.counts();
  const points = counts.earliest === null ? null
    : overview(counts.earliest, counts.latest, columns);
  post({ type: 'scanned', id, counts, header: scan.header(), points, readMs,
    compressed: compressionOf(file.name) !== null },
  points ? transferOf(points) : []);
}

function transferOf(points) {
  return [points.times.buffer, ...points.values.map((v) => v.buffer)];
}

// The points of from..to from the whole file's buckets.
function overview(from, to, columns) {
  // A moment alone gets a second on either side, so that it has a width.
  if (to <= from) {
    from -= 1;
    to += 1;
  }
  const points = wholeScan.points(from, to, columns);
  return { from, to, times: points.times, values: points.values };
}

// A view of from..to: at once from the whole file's buckets, then read again
// at full detail from the part of the file it lies in.
async function view(id, from, to, columns, detail) {
  const generation = ++viewGeneration;
  if (!wholeScan) return;
  const coarse = overview(from, to, columns);
  post({ type: 'points', id, detail: false, ...coarse }, transferOf(coarse));
  if (!detail) return;
  const span = wholeScan.span(from, to);
  if (!span) {
    post({ type: 'points', id, detail: true, from, to, times: new Float64Array(0), values: [] });
    return;
  }
  const scan = converter.scan({ from: coarse.from, to: coarse.to, columns });
  try {
    const start = Recconvert.recordOffset(span.first);
    const end = Recconvert.recordOffset(span.last + 1);
    const progress = { read: 0 };
    // A compressed file is read from its start (it has no places to seek to).
    const compressed = compressionOf(openFile.name) !== null;
    const stream = compressed ? fileStream(openFile, progress) : openFile.slice(start, end).stream();
    let fed = 0;
    const limit = end - start;
    await readPieces(stream, scan, async (size) => {
      if (compressed) size = Math.min(size, limit - fed);
      if (size > 0) scan.feed(size, span.first);
      fed += size;
      if (compressed && fed >= limit) throw new Stopped();  // the rest is after the range
    }, () => generation !== viewGeneration, compressed ? start : 0).catch((error) => {
      if (!(error instanceof Stopped) || generation !== viewGeneration) throw error;
    });
    if (generation !== viewGeneration) return;
    const points = scan.points(coarse.from, coarse.to, columns);
    post({ type: 'points', id, detail: true, from: coarse.from, to: coarse.to, ...points },
      transferOf(points));
  } finally {
    scan.delete();
  }
}

// --- Sinks -----------------------------------------------------------------

// A WritableStream's writer with a few writes in flight.
function writerSink(writer) {
  const inFlight = [];
  let failure = null;
  return {
    async write(chunk) {
      if (failure) throw failure;
      const written = writer.write(chunk);
      written.catch((error) => { failure = failure || error; });
      inFlight.push(written);
      if (inFlight.length >= WRITES_IN_FLIGHT) await inFlight.shift();
    },
    async close() {
      await Promise.all(inFlight);
      await writer.close();
    },
    async abort(reason) {
      await writer.abort(reason).catch(() => {});
    },
  };
}

// The text held in memory, handed to the page as one Blob at the end.
function blobSink(type) {
  let parts = [];
  return {
    blob: null,
    async write(chunk) { parts.push(chunk); },
    async close() {
      this.blob = new Blob(parts, { type });
      parts = [];
    },
    async abort() { parts = []; },
  };
}

async function openSink(spec) {
  switch (spec.kind) {
    case 'handle': {
      const writable = await spec.handle.createWritable();
      return writerSink(writable.getWriter());
    }
    case 'stream':
      return writerSink(spec.stream.getWriter());
    case 'blob':
      return blobSink(spec.type || 'application/octet-stream');
    default:
      throw new Error('no sink ' + spec.kind);
  }
}

// --- Conversion --------------------------------------------------------------

async function convert(id, file, format, options, sinkSpec) {
  const conversion = converter.conversion(format, options);
  let sink = null;
  try {
    sink = await openSink(sinkSpec);
    const progress = { read: 0 };
    let lastPost = 0;
    const started = performance.now();
    const report = () => {
      const c = conversion.counts();
      post({ type: 'progress', id, read: progress.read, total: file.size, records: c.recordsRead,
        elapsedMs: performance.now() - started });
    };
    await readPieces(fileStream(file, progress), conversion, async (size) => {
      const text = conversion.feed(size);
      if (text.byteLength > 0) await sink.write(text.slice());
      const now = performance.now();
      if (now - lastPost > PROGRESS_EVERY_MS) {
        lastPost = now;
        report();
      }
    }, () => cancelled.has(id));
    const last = conversion.finish();
    if (last.byteLength > 0) await sink.write(last.slice());
    if (cancelled.has(id)) throw new Stopped();
    await sink.close();
    report();
    post({ type: 'converted', id, counts: conversion.counts(), blob: sink.blob || null,
      elapsedMs: performance.now() - started });
  } catch (error) {
    if (sink) await sink.abort(error);
    if (error instanceof Stopped) {
      post({ type: 'cancelled', id });
    } else {
      post({ type: 'failed', id, error: errorMessage(error) });
    }
  } finally {
    cancelled.delete(id);
    conversion.delete();
  }
}

// The floor of a sink, for the benchmarks: the bytes of `parts` written
// into it as the conversion writes, with nothing read or formatted.
async function writeFloor(id, parts, sinkSpec) {
  const sink = await openSink(sinkSpec);
  const started = performance.now();
  for (const part of parts) await sink.write(part.slice());
  await sink.close();
  post({ type: 'floor-written', id, elapsedMs: performance.now() - started, blob: sink.blob || null });
}

// The converted text in memory, in the pieces a conversion writes: the floor's bytes.
async function convertToMemory(id, file, format, options) {
  const conversion = converter.conversion(format, options);
  const parts = [];
  try {
    await readPieces(fileStream(file, { read: 0 }), conversion, async (size) => {
      const text = conversion.feed(size);
      if (text.byteLength > 0) parts.push(text.slice());
    }, () => false);
    const last = conversion.finish();
    if (last.byteLength > 0) parts.push(last.slice());
  } finally {
    conversion.delete();
  }
  post({ type: 'in-memory', id, parts }, parts.map((p) => p.buffer));
}

self.onmessage = async (event) => {
  const m = event.data;
  try {
    if (m.type === 'init') {
      moduleReady = Recconvert.instantiate(m.wasm);
      converter = await moduleReady;
      post({ type: 'ready', id: m.id });
      return;
    }
    await moduleReady;
    switch (m.type) {
      case 'scan': await scanFile(m.id, m.file, m.columns); break;
      case 'view': await view(m.id, m.from, m.to, m.columns, m.detail); break;
      case 'convert': await convert(m.id, m.file, m.format, m.options, m.sink); break;
      case 'cancel': cancelled.add(m.id); break;
      case 'close-file':
        ++viewGeneration;
        if (wholeScan) wholeScan.delete();
        wholeScan = null;
        openFile = null;
        break;
      case 'floor': await writeFloor(m.id, m.parts, m.sink); break;
      case 'to-memory': await convertToMemory(m.id, m.file, m.format, m.options); break;
      case 'problem': post({ type: 'problem', id: m.id, problem: converter.optionsProblem(m.format, m.options) }); break;
      default: throw new Error('no message ' + m.type);
    }
  } catch (error) {
    if (error instanceof Stopped) return;  // a newer view or file took over
    post({ type: 'failed', id: m.id, error: errorMessage(error) });
  }
};
