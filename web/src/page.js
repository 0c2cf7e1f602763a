// The page: a recorder file opened (button or drop), its facts and plot, the
// output chosen with rec2txt's table options, the conversion run by the
// worker with its progress, and the text saved through the best way this
// browser has. Every text taken from a file (its name) is put in as text,
// never as markup.
'use strict';

/* global Recconvert, ChannelPlot, timeText */

(function () {
  const $ = (id) => document.getElementById(id);
  const number = new Intl.NumberFormat('en');
  // What the page holds in memory at most when the browser can neither save
  // a file directly nor stream a download (a Blob of the whole text).
  const BLOB_LIMIT = 512 * 1024 * 1024;
  const TYPICAL_LINE = 104;  // bytes of a record's line in the text, the most rows take

  let worker = null;
  let workerReady = null;
  let nextId = 1;
  const waiting = new Map();  // id -> handler of the worker's messages for it
  let file = null;            // the open file
  let counts = null;          // its facts, once read
  let plot = null;
  let conversionId = 0;       // the running conversion, 0 when none

  // --- The worker ----------------------------------------------------------

  function base64Bytes(text) {
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  // The worker comes from a Blob URL on every page, so that the page's
  // Content-Security-Policy holds in it too; the single file carries its
  // source and the modules inline.
  async function startWorker() {
    const simd = Recconvert.hasWasmSimd();
    const inline = $('worker-source');
    let source;
    let wasm;
    if (inline) {
      source = inline.textContent;
      wasm = base64Bytes($(simd ? 'wasm-simd' : 'wasm-scalar').textContent);
    } else {
      const [s, w] = await Promise.all([
        fetch('worker.js').then((r) => r.text()),
        fetch(simd ? 'recconvert-simd.wasm' : 'recconvert-scalar.wasm').then((r) => r.arrayBuffer()),
      ]);
      source = s;
      wasm = w;
    }
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const handler = waiting.get(event.data.id);
      if (handler) handler(event.data);
    };
    document.documentElement.dataset.wasm = simd ? 'simd' : 'scalar';
    return new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, () => { waiting.delete(id); resolve(); });
      worker.postMessage({ type: 'init', id, wasm }, [wasm]);
    });
  }

  // Sends message with a new id; handler gets every answer to it until it
  // returns true.
  function ask(message, handler, transfer) {
    const id = nextId++;
    waiting.set(id, (answer) => { if (handler(answer)) waiting.delete(id); });
    worker.postMessage({ ...message, id }, transfer || []);
    return id;
  }

  // --- Opening a file ------------------------------------------------------

  function show(element, visible) {
    element.hidden = !visible;
  }

  function say(element, text) {
    element.textContent = text;
    show(element, Boolean(text));
  }

  function sizeText(bytes) {
    const units = ['KB', 'MB', 'GB', 'TB'];
    let value = bytes;
    let unit = '';
    for (const u of units) {
      if (value < 1000) break;
      value /= 1000;
      unit = u;
    }
    const exact = number.format(bytes) + (bytes === 1 ? ' byte' : ' bytes');
    return unit ? `${exact} (${value.toFixed(value < 10 ? 2 : 1)} ${unit})` : exact;
  }

  // Why a drop cannot be opened, or '' when it holds one file.
  function refusalOfDrop(transfer) {
    const files = Array.from(transfer.files || []);
    const items = Array.from(transfer.items || []);
    if (files.length === 0) {
      if (items.some((item) => item.kind === 'string')) {
        return 'That is text, not a file. Drop a recorder file (*.rec) from a folder, or choose one with the button.';
      }
      return 'Nothing that can be opened was dropped. Drop one recorder file (*.rec).';
    }
    if (files.length > 1) {
      return `That is ${files.length} files. Drop one recorder file at a time: each is converted on its own.`;
    }
    const entry = items[0] && items[0].webkitGetAsEntry ? items[0].webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) return folderRefusal(files[0].name);
    return '';
  }

  function folderRefusal(name) {
    return `“${name}” is a folder. Open one recorder file (*.rec) from it: this page converts one file at a time (rec2txt -r converts whole folders).`;
  }

  function notReadMessage(error, name) {
    switch (error.code) {
      case 'compression-not-read':
        return `“${name}” is ${error.detail}-compressed, which browsers cannot decompress (they have gzip alone). ` +
          'Decompress it first, or convert it with rec2txt.';
      case 'corrupt-compressed':
        return `“${name}” cannot be decompressed: its gzip data is corrupt or cut off, or it is no gzip file.`;
      case 'not-readable':
      case 'not-found':
        return `“${name}” cannot be read: it may be a folder, or a file that was moved, removed or is held by another program.`;
      default:
        return `“${name}” cannot be read: ${error.detail}`;
    }
  }

  function closeFile() {
    file = null;
    counts = null;
    if (worker) worker.postMessage({ type: 'close-file' });
    show($('facts'), false);
    show($('file-notes'), false);
    show($('plot-section'), false);
    show($('convert-section'), false);
    say($('result'), '');
  }

  async function open(chosen) {
    if (conversionId) {
      say($('open-message'), 'A conversion is running: cancel it or let it end before opening another file.');
      return;
    }
    closeFile();
    say($('open-message'), '');
    file = chosen;
    await workerReady;
    fillFact('fact-name', chosen.name);
    fillFact('fact-size', sizeText(chosen.size));
    for (const id of ['fact-records', 'fact-header', 'fact-first', 'fact-last', 'fact-missing', 'fact-invalid']) {
      fillFact(id, '…');
    }
    show($('facts'), true);
    show($('scan-progress'), true);
    $('scan-bar').value = 0;
    const opened = performance.now();
    ask({ type: 'scan', file: chosen, columns: plotColumns() }, (m) => {
      if (file !== chosen) return true;
      if (m.type === 'scan-progress') {
        $('scan-bar').value = m.total ? (100 * m.read) / m.total : 0;
        return false;
      }
      show($('scan-progress'), false);
      if (m.type === 'failed') {
        closeFile();
        say($('open-message'), notReadMessage(m.error, chosen.name));
        return true;
      }
      scanned(chosen, m, opened);
      return true;
    });
  }

  function fillFact(id, text) {
    $(id).textContent = text;
  }

  function plotColumns() {
    const width = $('plot').clientWidth || document.body.clientWidth || 800;
    return Math.max(100, Math.round(width * (window.devicePixelRatio || 1)));
  }

  function scanned(chosen, m, opened) {
    counts = m.counts;
    const c = counts;
    const header = Array.from(m.header);
    const records = c.records;
    let recordsText = number.format(records);
    if (m.compressed) recordsText += ' (after decompression: ' + sizeText(c.bytesRead) + ')';
    fillFact('fact-records', recordsText);
    fillFact('fact-header', c.headerBytes < 12 ? '—'
      : header.slice(0, 11).join(' ') + ' (the twelfth, ' + header[11] + ', is not in the text)');
    fillFact('fact-first', c.firstTime === null ? 'none' : timeText(c.firstTime));
    fillFact('fact-last', c.lastTime === null ? 'none' : timeText(c.lastTime));
    fillFact('fact-missing', number.format(c.samplesWithoutValue));
    fillFact('fact-invalid', number.format(c.invalidTimestamps));
    const notes = [];
    if (c.headerBytes < 12) {
      notes.push(`The file is shorter than the 12-byte header: ${12 - c.headerBytes} of its bytes are missing and shown as 0. It may be cut off.`);
    }
    if (c.partialRecordBytes > 0) {
      notes.push(`${number.format(c.partialRecordBytes)} bytes after the last whole record are ignored: the file may be cut off.`);
    }
    const look = lookalike(header, chosen.name);
    if (look) notes.push(look);
    if (c.invalidTimestamps > 0 && c.invalidTimestamps < records) {
      notes.push(`${number.format(c.invalidTimestamps)} records have no valid timestamp: they are converted, but not drawn.`);
    }
    const list = $('file-notes');
    list.replaceChildren(...notes.map((n) => { const li = document.createElement('li'); li.textContent = n; return li; }));
    show(list, notes.length > 0);
    show($('convert-section'), true);
    setDefaultName();
    if (m.points) {
      show($('plot-section'), true);
      plot.show(m.points, c);
      // From the end of the file's reading to the picture on the screen.
      requestAnimationFrame(() => {
        document.documentElement.dataset.firstPictureMs = String(performance.now() - opened - m.readMs);
        document.documentElement.dataset.readMs = String(m.readMs);
      });
    } else {
      show($('plot-section'), false);
      if (records > 0) notes.push('No record has a valid timestamp: there is nothing to plot against time.');
      list.replaceChildren(...notes.map((n) => { const li = document.createElement('li'); li.textContent = n; return li; }));
      show(list, notes.length > 0);
    }
    document.documentElement.dataset.scanned = String(Number(document.documentElement.dataset.scanned || 0) + 1);
  }

  // A recorder file has no signature, but one that starts like a compressed
  // file and is not named so is most likely one: it is read as it is, and said.
  function lookalike(header, name) {
    const starts = (bytes) => bytes.every((b, i) => header[i] === b);
    const formats = [['gzip', [0x1f, 0x8b]], ['xz', [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00]],
      ['bzip2', [0x42, 0x5a, 0x68]], ['zstd', [0x28, 0xb5, 0x2f, 0xfd]], ['zip', [0x50, 0x4b, 0x03, 0x04]]];
    if (/\.(gz|xz|bz2|zst)$/i.test(name)) return '';
    for (const [format, bytes] of formats) {
      if (starts(bytes)) {
        return `This file starts like a ${format} file, but its name does not say so: it was read as a recorder file as it is. ` +
          (format === 'gzip' ? 'If it is compressed, name it *.rec.gz and open it again.' : '');
      }
    }
    return '';
  }

  function wireOpening() {
    const input = $('file-input');
    $('open-button').addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
      const files = Array.from(input.files || []);
      // The same file chosen again fires no change unless the value is reset.
      input.value = '';
      if (files.length === 1) open(files[0]);
    });
    const zone = $('drop-zone');
    const page = document.body;
    page.addEventListener('dragover', (event) => {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      zone.classList.add('dragging');
    });
    page.addEventListener('dragleave', (event) => {
      if (event.target === page || !page.contains(event.relatedTarget)) zone.classList.remove('dragging');
    });
    page.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('dragging');
      const refusal = refusalOfDrop(event.dataTransfer);
      if (refusal) {
        say($('open-message'), refusal);
        return;
      }
      open(event.dataTransfer.files[0]);
    });
  }

  // --- The output ------------------------------------------------------------

  function format() {
    return document.querySelector('input[name="format"]:checked').value;
  }

  // The name rec2txt gives the output: the text as the window's CONVFILE.TXT,
  // a table as the input's name without .rec (and .gz) with its extension.
  function defaultName(kind) {
    if (kind === 'text') return 'CONVFILE.TXT';
    const base = (file ? file.name : 'converted').replace(/\.gz$/i, '').replace(/\.rec$/i, '');
    return base + '.' + kind;
  }

  let lastDefault = 'CONVFILE.TXT';
  function setDefaultName() {
    const name = $('output-name');
    const wanted = defaultName(format());
    if (name.value === lastDefault || name.value === '') name.value = wanted;
    lastDefault = wanted;
  }

  // The delimiter typed: '' for the format's own (the module's format table
  // has it), null where it is no one character.
  function delimiterOf(typed) {
    if (typed === '') return '';
    if (typed === 'tab' || typed === '\\t') return '\t';
    return [...typed].length === 1 ? typed : null;
  }

  function tableOptions() {
    const decimalComma = $('opt-decimal-comma').checked;
    return {
      delimiter: delimiterOf($('opt-delimiter').value),
      decimalComma,
      missing: $('opt-missing').value,
      time: $('opt-time').value,
      meta: $('opt-meta').checked,
      newline: $('opt-newline').value,
      from: $('opt-from').value.trim(),
      to: $('opt-to').value.trim(),
    };
  }

  function shownCharacter(c) {
    return c === '\t' ? 'tab' : c === ' ' ? 'space' : `“${c}”`;
  }

  const PROBLEMS = {
    'delimiter-in-cells': (o) => `The delimiter ${shownCharacter(o.delimiter)} can occur inside a cell: ` +
      'digits, letters, “-”, “:”, quotes, “#” and the decimal mark cannot separate cells.',
    'missing-too-long': () => 'The text for a sample without value can be 64 characters long at most.',
    'missing-breaks-cells': () => 'The text for a sample without value must not hold the delimiter, a quote or a line break.',
    'from-no-date': () => '“From” is no date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09.',
    'to-no-date': () => '“To” is no date and time like 2009-07-03, 2009-07-03T14:05 or 2009-07-03T14:05:09.',
    'to-before-from': () => '“To” is before “From”: no record could be kept.',
  };

  // What is wrong with the chosen output, or '' (the module checks the table's options).
  function outputProblem() {
    const name = $('output-name').value;
    if (name.trim() === '') return 'Give the file a name to save it as.';
    if (/[\\/]/.test(name)) return 'The name cannot hold “/” or “\\”: the folder is chosen when saving.';
    if (format() === 'text') return Promise.resolve('');
    const options = tableOptions();
    if (options.delimiter === null) return 'The delimiter is one character, or “tab”.';
    return new Promise((resolve) => {
      ask({ type: 'problem', format: format(), options }, (m) => {
        resolve(m.problem ? PROBLEMS[m.problem](options) : '');
        return true;
      });
    });
  }

  // --- Saving ------------------------------------------------------------------

  const METHODS = {
    picker: 'Choose where to save it (the browser’s save dialog)',
    download: 'Download it (streamed: any size)',
    blob: 'Download it (held in memory: up to 512 MB of text)',
  };

  function canStreamDownloads() {
    return Boolean(navigator.serviceWorker && navigator.serviceWorker.controller);
  }

  function fillMethods() {
    const select = $('save-method');
    const chosen = select.value;
    const methods = [];
    if (window.showSaveFilePicker) methods.push('picker');
    if (canStreamDownloads()) methods.push('download');
    methods.push('blob');
    select.replaceChildren(...methods.map((m) => new Option(METHODS[m], m)));
    if (methods.includes(chosen)) select.value = chosen;
  }

  const TYPES = {
    text: { description: 'Text', accept: { 'text/plain': ['.txt'] } },
    csv: { description: 'CSV table', accept: { 'text/csv': ['.csv'] } },
    tsv: { description: 'TSV table', accept: { 'text/tab-separated-values': ['.tsv'] } },
  };

  // The service worker answers the download's URL with the stream's bytes.
  function registerDownload(readable, name) {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data.url);
      navigator.serviceWorker.controller.postMessage(
        { type: 'download', name, stream: readable, port: channel.port2 }, [readable, channel.port2]);
    });
  }

  function startDownload(url) {
    const frame = document.createElement('iframe');
    frame.hidden = true;
    frame.src = url;
    document.body.append(frame);
    setTimeout(() => frame.remove(), 60000);
  }

  function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // Where the text goes: a sink the worker writes, with what is to be done
  // once it is opened and once the text is whole. Null when the user
  // closed the save dialog.
  async function chooseSink(method, name, kind) {
    const type = kind === 'text' ? 'text/plain' : kind === 'csv' ? 'text/csv' : 'text/tab-separated-values';
    if (method === 'picker') {
      let handle;
      try {
        handle = await window.showSaveFilePicker({ suggestedName: name, types: [TYPES[kind]] });
      } catch (error) {
        if (error.name === 'AbortError') return null;
        throw error;
      }
      return { spec: { kind: 'handle', handle }, saved: handle.name, transfer: [] };
    }
    if (method === 'download') {
      const pipe = new TransformStream();
      const url = await registerDownload(pipe.readable, name);
      return { spec: { kind: 'stream', stream: pipe.writable }, saved: name, transfer: [pipe.writable],
        started: () => startDownload(url) };
    }
    const expected = counts.records * TYPICAL_LINE;
    if (expected > BLOB_LIMIT) {
      throw new Error(`This way of saving holds the whole text in memory, at most 512 MB; this file's text is about ${sizeText(expected)}. ` +
        'Choose another way to save it above, or use a browser that saves files directly (Chromium, Chrome, Edge).');
    }
    return { spec: { kind: 'blob', type }, saved: name, transfer: [],
      done: (m) => saveBlob(m.blob, name) };
  }

  // --- Converting ----------------------------------------------------------------

  let lastAnnounced = -1;
  function progressShown(m) {
    const percent = m.total ? Math.min(100, (100 * m.read) / m.total) : 0;
    $('progress').value = percent;
    const rate = m.elapsedMs > 0 ? (m.records / m.elapsedMs) * 1000 : 0;
    $('progress-text').textContent = `${percent.toFixed(0)} % — ${number.format(m.records)} records, ` +
      `${number.format(Math.round(rate))} records a second`;
    // Screen readers hear a tenth at a time, not every redraw.
    const tenth = Math.floor(percent / 10);
    if (tenth !== lastAnnounced) {
      lastAnnounced = tenth;
      $('progress-announce').textContent = `Converting: ${tenth * 10} percent done.`;
    }
  }

  function setBusy(busy) {
    $('convert-form').inert = busy;
    $('open-button').disabled = busy;
    show($('progress-area'), busy);
    if (busy) $('cancel-button').focus();
  }

  function summaryOf(m, saved, kind, seconds) {
    // The text counts its records alone: the rest is what the file's scan counted.
    const c = kind === 'text' ? { ...m.counts, samplesWithoutValue: counts.samplesWithoutValue,
      invalidTimestamps: counts.invalidTimestamps } : m.counts;
    let text = `Saved ${saved}: ${number.format(c.written)} records, ` +
      `${number.format(c.samplesWithoutValue)} samples without value, ` +
      `${number.format(c.invalidTimestamps)} invalid timestamps`;
    if (kind !== 'text' && c.written < c.recordsRead) {
      text += `; ${number.format(c.recordsRead - c.written)} records left out by the time range or for having no valid timestamp`;
    }
    return text + ` (${seconds.toFixed(1)} s).`;
  }

  async function convertAndSave(event) {
    event.preventDefault();
    if (!file || conversionId) return;
    say($('result'), '');
    const problem = await outputProblem();
    if (problem) {
      say($('options-message'), problem);
      return;
    }
    say($('options-message'), '');
    const kind = format();
    const name = $('output-name').value.trim();
    let sink;
    try {
      sink = await chooseSink($('save-method').value, name, kind);
    } catch (error) {
      say($('options-message'), error.message);
      return;
    }
    if (!sink) return;  // the save dialog was closed
    lastAnnounced = -1;
    $('progress').value = 0;
    $('progress-text').textContent = 'Starting…';
    setBusy(true);
    const started = performance.now();
    const converting = file;
    conversionId = ask({ type: 'convert', file: converting, format: kind,
      options: kind === 'text' ? null : tableOptions(), sink: sink.spec }, (m) => {
      if (m.type === 'progress') {
        progressShown(m);
        return false;
      }
      conversionId = 0;
      setBusy(false);
      $('convert-button').focus();
      if (m.type === 'converted') {
        if (sink.done) sink.done(m);
        $('progress-announce').textContent = 'Converted.';
        say($('result'), summaryOf(m, sink.saved, kind, (performance.now() - started) / 1000));
        document.documentElement.dataset.convertedMs = String(m.elapsedMs);
        document.documentElement.dataset.converted = String(Number(document.documentElement.dataset.converted || 0) + 1);
      } else if (m.type === 'cancelled') {
        $('progress-announce').textContent = 'Cancelled.';
        say($('result'), sink.spec.kind === 'handle'
          ? 'Cancelled: nothing was written to the file chosen; it is as it was.'
          : 'Cancelled: nothing was saved.');
        document.documentElement.dataset.cancelled = String(Number(document.documentElement.dataset.cancelled || 0) + 1);
      } else {
        say($('result'), 'The conversion failed, and nothing was saved: ' + notReadMessage(m.error, converting.name));
      }
      return true;
    }, sink.transfer);
    if (sink.started) sink.started();
  }

  function wireOutput() {
    for (const radio of document.querySelectorAll('input[name="format"]')) {
      radio.addEventListener('change', () => {
        $('table-options').disabled = format() === 'text';
        $('opt-delimiter').placeholder = format() === 'tsv' ? 'tab' : $('opt-decimal-comma').checked ? ';' : ',';
        setDefaultName();
      });
    }
    $('opt-decimal-comma').addEventListener('change', () => {
      if (format() === 'csv') $('opt-delimiter').placeholder = $('opt-decimal-comma').checked ? ';' : ',';
    });
    $('convert-form').addEventListener('submit', convertAndSave);
    $('cancel-button').addEventListener('click', () => {
      if (conversionId) worker.postMessage({ type: 'cancel', id: conversionId });
    });
    fillMethods();
  }

  // --- The plot's tools -----------------------------------------------------------

  function wirePlot() {
    plot = new ChannelPlot($('plot'), $('channel-toggles'), $('plot-status'), (from, to, columns, detail) =>
      ask({ type: 'view', from, to, columns, detail }, (m) => {
        if (m.type === 'points') plot.take(m, m.id);
        return m.type === 'failed' || (m.type === 'points' && (m.detail || !detail));
      }));
    $('zoom-in').addEventListener('click', () => plot.zoom(0.5, 0.5));
    $('zoom-out').addEventListener('click', () => plot.zoom(2, 0.5));
    $('pan-left').addEventListener('click', () => plot.pan(-0.25));
    $('pan-right').addEventListener('click', () => plot.pan(0.25));
    $('zoom-all').addEventListener('click', () => plot.showWhole());
    const base = () => (file ? file.name.replace(/\.gz$/i, '').replace(/\.rec$/i, '') : 'plot');
    $('save-png').addEventListener('click', async () => saveBlob(await plot.png(), base() + '.png'));
    $('save-svg').addEventListener('click', () => saveBlob(plot.svg(), base() + '.svg'));
  }

  // --- Offline ---------------------------------------------------------------------

  function registerServiceWorker() {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.addEventListener('controllerchange', fillMethods);
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  // For bench/web/page_bench.mjs alone (the page opened as #bench): the
  // floor of a way of saving, the converted text written from memory into
  // the same sink by the same worker, with nothing read or formatted.
  function benchHooks() {
    let parts = null;
    window.recconvertBench = {
      // The open file's text in memory, as the conversion writes it.
      toMemory: (kind, options) => new Promise((resolve) => {
        ask({ type: 'to-memory', file, format: kind, options }, (m) => {
          parts = m.parts;
          resolve(parts.reduce((n, p) => n + p.byteLength, 0));
          return true;
        });
      }),
      floor: async (method, kind) => {
        const sink = await chooseSink(method, defaultName(kind), kind);
        return new Promise((resolve) => {
          ask({ type: 'floor', parts, sink: sink.spec }, (m) => {
            if (sink.done) sink.done(m);
            resolve(m.elapsedMs);
            return true;
          }, sink.transfer);
          if (sink.started) sink.started();
        });
      },
    };
  }

  function start() {
    if (location.hash === '#bench') benchHooks();
    if ($('worker-source')) {
      // The single file has no service worker, and is the file offered.
      $('single-file-note').hidden = true;
    }
    wireOpening();
    wireOutput();
    wirePlot();
    registerServiceWorker();
    workerReady = startWorker().then(() => {
      document.documentElement.dataset.ready = '1';
    });
  }

  start();
})();
