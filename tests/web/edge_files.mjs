// Recorder files at the edges of the layout, made byte by byte (as
// recorder/record_encoder.h makes them for the C++ tests): what the page's
// output is compared with rec2txt's on.
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const HEADER = [1, 2, 3, 200, 0, 255, 10, 20, 30, 40, 50, 60];

// A record: ten samples in tenths (null: without value), the clock's fields as stored.
export function record({ samples = [123, -45, 0, 1, 32767, -1, 9999, -9999, 256, 4660],
  hour = 14, minute = 5, second = 9, year = 2009, month = 7, day = 3 } = {}) {
  const bytes = Buffer.alloc(28);
  samples.forEach((tenths, i) => {
    if (tenths === null) {
      bytes[2 * i] = 0x80;
      bytes[2 * i + 1] = 0x5a;  // never shown
    } else {
      bytes.writeInt16BE(tenths, 2 * i);
    }
  });
  bytes[20] = hour;
  bytes[21] = minute;
  bytes[22] = second;
  bytes[23] = 0xee;  // unused
  bytes[24] = year - 1792;
  bytes[25] = month;
  bytes[26] = day;
  bytes[27] = 0xee;
  return bytes;
}

function file(records, extra = 0) {
  return Buffer.concat([Buffer.from(HEADER), ...records, randomBytes(extra)]);
}

// name -> bytes
export function edgeFiles() {
  const minute = (m) => record({ minute: m, samples: [m, -m, null, m * 10, 0, 1, -1, 2, -2, 3] });
  return {
    'empty.rec': Buffer.alloc(0),
    'five.rec': Buffer.from(HEADER.slice(0, 5)),  // a header cut off
    'header.rec': Buffer.from(HEADER),
    '39.rec': Buffer.concat([Buffer.from(HEADER), randomBytes(27)]),
    '40.rec': file([record()]),
    'cut.rec': file([minute(1), minute(2), minute(3)], 27),
    'wide.rec': file([
      record({ samples: [-10000, -32767, -32768 + 256, 32767, -9999, 0, null, -10001, -20000, 1] }),
      record({ hour: 100, minute: 200, second: 255, day: 100 }),
      record({ hour: 255, day: 255, month: 12, year: 2047 }),
    ]),
    'months.rec': file([
      ...Array.from({ length: 21 }, (_, m) => record({ month: m })),  // 0, the twelve, then 13 and above
      record({ month: 255 }),
      record({ month: 2, day: 29, year: 2008 }), record({ month: 2, day: 29, year: 2009 }),
      record({ month: 4, day: 31 }), record({ day: 0 }), record({ hour: 24 }), record({ minute: 60 }),
      record({ year: 1792, month: 1, day: 1, hour: 0, minute: 0, second: 0 }),
    ]),
    'missing.rec': file(Array.from({ length: 40 }, (_, i) =>
      record({ second: i, samples: Array.from({ length: 10 }, (_, c) => ((i + c) % 3 === 0 ? null : i * 10 - c)) }))),
    // A record a minute from 2009-07-02T00:00 for 50 hours.
    'range.rec': file(Array.from({ length: 3000 }, (_, i) =>
      record({ day: 2 + Math.floor(i / 1440), hour: Math.floor(i / 60) % 24, minute: i % 60, second: i % 7,
        samples: Array.from({ length: 10 }, (_, c) => (i * 37 + c * 1001) % 20000 - 10000) }))),
    'random.rec': Buffer.concat([randomBytes(12 + 28 * 4000 + 11)]),
  };
}

// Writes them into folder; returns their paths by name.
export function writeEdgeFiles(folder) {
  mkdirSync(folder, { recursive: true });
  const paths = {};
  for (const [name, bytes] of Object.entries(edgeFiles())) {
    paths[name] = join(folder, name);
    writeFileSync(paths[name], bytes);
  }
  return paths;
}

// The table options tried: rec2txt's arguments, and the page's options for them.
export const OUTPUTS = [
  { name: 'text', format: 'text', args: [] },
  { name: 'csv', format: 'csv', args: ['--format', 'csv'], options: { delimiter: ',' } },
  { name: 'tsv', format: 'tsv', args: ['--format', 'tsv'], options: { delimiter: '\t' } },
  { name: 'csv comma, NaN, meta, split, lf', format: 'csv',
    args: ['--format', 'csv', '--decimal-comma', '--missing', 'NaN', '--meta', '--time', 'split', '--newline', 'lf'],
    options: { delimiter: ';', decimalComma: true, missing: 'NaN', meta: true, time: 'split', newline: 'lf' } },
  { name: 'tsv from and to', format: 'tsv',
    args: ['--format', 'tsv', '--from', '2009-07-03T05:10', '--to', '2009-07-03'],
    options: { delimiter: '\t', from: '2009-07-03T05:10', to: '2009-07-03' } },
  // No delimiter given: the format table's, for a decimal comma too.
  { name: 'csv, its own delimiter', format: 'csv', args: ['--format', 'csv'], options: {} },
  { name: 'csv, its own delimiter with a decimal comma', format: 'csv',
    args: ['--format', 'csv', '--decimal-comma'], options: { decimalComma: true } },
  { name: 'csv delimiter |, missing -9999', format: 'csv',
    args: ['--format', 'csv', '--delimiter', '|', '--missing', '-9999', '--from', '2009-07-03'],
    options: { delimiter: '|', missing: '-9999', from: '2009-07-03' } },
];

export function sampleFile(sourceDir) {
  return readFileSync(join(sourceDir, 'samples', 'sample.rec'));
}
