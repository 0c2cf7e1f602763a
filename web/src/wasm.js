// The converter's WebAssembly module as the worker and the Node tests use it:
// which of the two builds this browser runs, the module instantiated, and its
// C interface (web/recconvert_wasm.cpp) in JavaScript's terms. Counts and
// offsets are doubles throughout, exact to 2^53: no 32-bit arithmetic ever
// touches them.
'use strict';

(function (root) {
  // A module with one function that splats an i32 into a v128: valid only
  // where the engine has SIMD128.
  const SIMD_PROBE = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
    0x03, 0x02, 0x01, 0x00,                          // one function of that type
    0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b,  // i32.const 0; i8x16.splat
  ]);

  function hasWasmSimd() {
    return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
  }

  const CHANNELS = 10;
  const RECORD_SIZE = 28;
  const HEADER_SIZE = 12;

  // The counts rc_conversion_count and rc_scan_count give, by their numbers.
  const CONVERSION_COUNTS = ['recordsRead', 'written', 'samplesWithoutValue', 'invalidTimestamps',
    'outsideRange', 'partialRecordBytes', 'missingHeaderBytes', 'bytesRead'];
  const SCAN_COUNTS = ['records', 'samplesWithoutValue', 'invalidTimestamps', 'placed', 'firstTime',
    'lastTime', 'earliest', 'latest', 'bytesRead', 'partialRecordBytes', 'headerBytes'];

  class Module {
    constructor(exports) {
      this.x = exports;
    }

    get memory() {  // a new buffer after each growth: never kept across calls
      return this.x.memory.buffer;
    }

    // A NUL-terminated UTF-8 copy of text in the module's memory; free() it.
    string(text) {
      const bytes = new TextEncoder().encode(text || '');
      const at = this.x.malloc(bytes.length + 1);
      const view = new Uint8Array(this.memory, at, bytes.length + 1);
      view.set(bytes);
      view[bytes.length] = 0;
      return at;
    }

    withTableOptions(options, call) {
      const o = options || {};
      const missing = this.string(o.missing);
      const from = this.string(o.from);
      const to = this.string(o.to);
      try {
        // No delimiter given: the format's own, as the format table has it.
        return call(o.delimiter ? o.delimiter.charCodeAt(0) : 0, o.decimalComma ? 1 : 0, missing,
          o.time === 'split' ? 1 : 0, o.meta ? 1 : 0, o.newline === 'lf' ? 1 : 0, from, to);
      } finally {
        this.x.free(missing);
        this.x.free(from);
        this.x.free(to);
      }
    }

    // The format table's row of a format's name ('text', 'csv', 'tsv').
    formatIndex(format) {
      const name = this.string(format);
      try {
        const index = this.x.rc_format_named(name);
        if (index < 0) throw new Error('no format ' + format);
        return index;
      } finally {
        this.x.free(name);
      }
    }

    // What is wrong with the table's options for a format, by name, or ''
    // when nothing is.
    optionsProblem(format, options) {
      const index = this.formatIndex(format);
      const code = this.withTableOptions(options, (...a) => this.x.rc_options_problem(index, ...a));
      return ['', 'delimiter-in-cells', 'missing-too-long', 'missing-breaks-cells', 'from-no-date',
        'to-no-date', 'to-before-from'][code];
    }

    // A conversion into format (a name of the format table) with the table's options.
    conversion(format, options) {
      const index = this.formatIndex(format);
      const pointer = this.withTableOptions(options, (...a) => this.x.rc_conversion_new(index, ...a));
      if (!pointer) {
        throw new Error('the table options were refused: ' + this.optionsProblem(format, options));
      }
      return new Conversion(this, pointer);
    }

    // The whole file's facts and plot (no range), or the detail of a range
    // from..to (seconds) in `columns` columns, read from a record on.
    scan(range) {
      const pointer = range
        ? this.x.rc_scan_new(range.from, range.to, range.columns)
        : this.x.rc_scan_new(0, 0, 0);
      return new Scan(this, pointer);
    }
  }

  // What both kinds of job share: a piece of memory to put the file's bytes in.
  class Job {
    constructor(module, pointer, prefix) {
      this.m = module;
      this.p = pointer;
      this.prefix = prefix;
      this.capacity = module.x[prefix + 'capacity'](pointer);
    }

    // The piece, as a view to copy up to `capacity` bytes into.
    piece() {
      return new Uint8Array(this.m.memory, this.m.x[this.prefix + 'piece'](this.p), this.capacity);
    }

    count(names, counter) {
      const counts = {};
      names.forEach((name, i) => { counts[name] = counter(this.p, i); });
      return counts;
    }

    delete() {
      if (this.p) this.m.x[this.prefix + 'delete'](this.p);
      this.p = 0;
    }
  }

  class Conversion extends Job {
    constructor(module, pointer) {
      super(module, pointer, 'rc_conversion_');
    }

    text(size) {
      return new Uint8Array(this.m.memory, this.m.x.rc_conversion_text(this.p), size);
    }

    // Takes `size` bytes put in the piece; the text they complete, as a view
    // into the module's memory that the next call overwrites.
    feed(size) {
      return this.text(this.m.x.rc_conversion_feed(this.p, size));
    }

    finish() {
      return this.text(this.m.x.rc_conversion_finish(this.p));
    }

    counts() {
      return this.count(CONVERSION_COUNTS, this.m.x.rc_conversion_count);
    }
  }

  class Scan extends Job {
    constructor(module, pointer) {
      super(module, pointer, 'rc_scan_');
    }

    // Takes `size` bytes put in the piece; firstIndex: the file's number of
    // the scan's first record.
    feed(size, firstIndex) {
      this.m.x.rc_scan_feed(this.p, size, firstIndex || 0);
    }

    counts() {
      const counts = this.count(SCAN_COUNTS, this.m.x.rc_scan_count);
      for (const name of ['firstTime', 'lastTime', 'earliest', 'latest']) {
        if (Number.isNaN(counts[name])) counts[name] = null;
      }
      return counts;
    }

    header() {
      return new Uint8Array(this.m.memory, this.m.x.rc_scan_header(this.p), HEADER_SIZE).slice();
    }

    // The M4 points of `columns` columns over from..to: times and each
    // channel's values (NaN: no value), copied out of the module.
    points(from, to, columns) {
      const n = this.m.x.rc_scan_points(this.p, from, to, columns);
      const times = new Float64Array(this.m.memory, this.m.x.rc_scan_times(this.p), n).slice();
      const values = [];
      for (let c = 0; c < CHANNELS; ++c) {
        values.push(new Float32Array(this.m.memory, this.m.x.rc_scan_values(this.p, c), n).slice());
      }
      return { times, values };
    }

    // The first and last record to read again for from..to, or null.
    span(from, to) {
      const at = this.m.x.rc_scan_span(this.p, from, to);
      if (!at) return null;
      const pair = new Float64Array(this.m.memory, at, 2);
      return { first: pair[0], last: pair[1] };
    }
  }

  // Instantiates the module's bytes (the SIMD build or the scalar one).
  async function instantiate(bytes) {
    const imports = {
      env: { emscripten_notify_memory_growth() {} },  // views are made afresh at each use
      wasi_snapshot_preview1: {
        proc_exit(code) { throw new Error('the converter stopped (' + code + ')'); },
      },
    };
    const { instance } = await WebAssembly.instantiate(bytes, imports);
    instance.exports._initialize();  // the C++ constructors of a reactor
    return new Module(instance.exports);
  }

  // The file's offset of a record: doubles, never 32-bit integers.
  function recordOffset(index) {
    return HEADER_SIZE + index * RECORD_SIZE;
  }

  // Records in a file of `size` bytes.
  function recordCount(size) {
    return size < HEADER_SIZE ? 0 : Math.floor((size - HEADER_SIZE) / RECORD_SIZE);
  }

  const api = { hasWasmSimd, instantiate, recordOffset, recordCount, CHANNELS, RECORD_SIZE, HEADER_SIZE };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.Recconvert = api;
})(typeof self !== 'undefined' ? self : this);
