// The plot of the ten channels: uPlot over the M4 points the worker makes,
// with channel toggles, zoom (drag, wheel, keys, buttons), pan, a read-out
// of the values under the pointer, and the view saved as PNG or SVG. Each
// change of view asks the worker for the visible range (plot.onView), which
// answers at once from the whole file's buckets and again from the range
// read at full detail.
'use strict';

/* global uPlot */

(function (root) {
  // Ten colours told apart on light and dark backgrounds (Tableau 10).
  const COLOURS = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f',
    '#edc948', '#b07aa1', '#ff9da7', '#9c755f', '#bab0ac'];
  const CHANNELS = 10;
  const HEIGHT = 380;

  // A moment of the recorder's clock (seconds, its local time with no zone).
  function timeText(seconds) {
    if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
    const text = new Date(Math.round(seconds) * 1000).toISOString();
    return text.slice(0, 10) + ' ' + text.slice(11, 19);
  }

  // Tick labels in the clock's own terms (ISO dates, 24-hour times): the
  // date where it changes, the time to the step the ticks are apart.
  function tickTexts(u, splits, axis, space, increment) {
    let lastDay = '';
    return splits.map((split) => {
      const iso = new Date(Math.round(split) * 1000).toISOString();
      const day = iso.slice(0, 10);
      const time = increment >= 86400 ? '' : increment >= 60 ? iso.slice(11, 16) : iso.slice(11, 19);
      const text = day !== lastDay ? (time ? time + '\n' + day : day) : time;
      lastDay = day;
      return text;
    });
  }

  function cssColour(name, fallback) {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value || fallback;
  }

  // Typed arrays of the worker into uPlot's columns: NaN, a sample without
  // value, becomes null, which uPlot leaves as a gap.
  function columnsOf(points) {
    const data = [Array.from(points.times)];
    for (let c = 0; c < CHANNELS; ++c) {
      const values = points.values[c];
      const column = new Array(points.times.length);
      for (let i = 0; i < column.length; ++i) {
        const v = values ? values[i] : NaN;
        column[i] = Number.isNaN(v) ? null : v;
      }
      data.push(column);
    }
    return data;
  }

  class ChannelPlot {
    // onView(from, to, columns, detail): the worker is to send the points of
    // a view; returns the id the points will come with.
    constructor(container, toggles, status, onView) {
      this.container = container;
      this.toggles = toggles;
      this.status = status;
      this.onView = onView;
      this.plot = null;
      this.whole = null;  // the whole file's range
      this.viewTimer = 0;
      this.settingScale = false;
      this.shown = new Array(CHANNELS).fill(true);
      this.makeToggles();
    }

    makeToggles() {
      this.toggles.replaceChildren();
      this.boxes = [];
      for (let c = 0; c < CHANNELS; ++c) {
        const label = document.createElement('label');
        label.className = 'toggle';
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.checked = true;
        box.addEventListener('change', () => this.showChannel(c, box.checked));
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.background = COLOURS[c];
        label.append(box, swatch, document.createTextNode('ch' + c));
        this.toggles.append(label);
        this.boxes.push(box);
      }
    }

    showChannel(channel, show) {
      this.shown[channel] = show;
      this.boxes[channel].checked = show;
      if (this.plot) this.plot.setSeries(channel + 1, { show });
    }

    columns() {
      return Math.max(100, Math.round(this.width() * (root.devicePixelRatio || 1)));
    }

    width() {
      return Math.max(320, this.container.clientWidth || 800);
    }

    options() {
      const text = cssColour('--text', '#1b1f24');
      const grid = cssColour('--grid', 'rgba(0,0,0,0.1)');
      const axis = { stroke: text, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
      const series = [{ label: 'Time', value: (u, v) => timeText(v) }];
      for (let c = 0; c < CHANNELS; ++c) {
        series.push({
          label: 'ch' + c,
          stroke: COLOURS[c],
          width: 1,
          show: this.shown[c],
          spanGaps: false,
          points: { show: false },
          value: (u, v) => (v === null || v === undefined ? '—' : v.toFixed(1)),
        });
      }
      return {
        width: this.width(),
        height: HEIGHT,
        // The recorder's clock has no zone: shown as it was stored.
        tzDate: (ts) => uPlot.tzDate(new Date(ts * 1e3), 'Etc/UTC'),
        scales: { x: { time: true }, y: { auto: true } },
        series,
        axes: [
          // Ticks at least 90 px apart, closer on a narrow screen, where
          // uPlot would otherwise find no step of the clock that fits.
          { ...axis, values: tickTexts, size: 56, space: (u, i, min, max, width) => Math.min(90, Math.max(40, width / 4)) },
          { ...axis, label: 'value (the channel’s unit)', labelSize: 20 },
        ],
        cursor: { drag: { x: true, y: false, setScale: true }, focus: { prox: 16 } },
        focus: { alpha: 0.35 },
        legend: { live: true },
        hooks: {
          setScale: [(u, key) => { if (key === 'x') this.scaleChanged(); }],
          setSeries: [(u, i, opts) => {
            if (i > 0 && opts && 'show' in opts) {
              this.shown[i - 1] = opts.show;
              this.boxes[i - 1].checked = opts.show;
            }
          }],
        },
      };
    }

    // The first picture: the whole file's points.
    show(points, counts) {
      this.whole = { from: points.from, to: points.to };
      this.counts = counts;
      const data = columnsOf(points);
      if (this.plot) this.plot.destroy();
      this.container.replaceChildren();
      this.plot = new uPlot(this.options(), data, this.container);
      this.settingScale = true;
      this.plot.setScale('x', { min: points.from, max: points.to });
      this.settingScale = false;
      this.view = { from: points.from, to: points.to };
      this.listen();
      this.say(false);
    }

    listen() {
      const over = this.plot.over;
      over.addEventListener('wheel', (event) => {
        event.preventDefault();
        const { left, width } = over.getBoundingClientRect();
        const at = Math.min(1, Math.max(0, (event.clientX - left) / width));
        if (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
          const delta = event.shiftKey ? event.deltaY || event.deltaX : event.deltaX;
          this.pan(Math.sign(delta) * 0.2);
        } else {
          this.zoom(event.deltaY < 0 ? 0.75 : 1 / 0.75, at);
        }
      }, { passive: false });
      this.container.onkeydown = (event) => {
        const keys = { '+': () => this.zoom(0.5, 0.5), '=': () => this.zoom(0.5, 0.5),
          '-': () => this.zoom(2, 0.5), '_': () => this.zoom(2, 0.5),
          ArrowLeft: () => this.pan(-0.25), ArrowRight: () => this.pan(0.25),
          Home: () => this.showWhole() };
        if (keys[event.key]) {
          event.preventDefault();
          keys[event.key]();
        }
      };
      if (!this.resizeObserver && root.ResizeObserver) {
        this.resizeObserver = new ResizeObserver(() => {
          if (this.plot && Math.abs(this.plot.width - this.width()) > 4) {
            this.plot.setSize({ width: this.width(), height: HEIGHT });
            this.scaleChanged();
          }
        });
        this.resizeObserver.observe(this.container);
      }
    }

    range() {
      const x = this.plot.scales.x;
      return { from: x.min, to: x.max };
    }

    setRange(from, to) {
      const whole = this.whole;
      const span = Math.max(to - from, 2);  // seconds: the clock's finest step is one
      const wholeSpan = whole.to - whole.from;
      if (span >= wholeSpan) {
        this.showWhole();
        return;
      }
      // Kept inside the file's range, so that a pan stops at its ends.
      let start = Math.max(whole.from, Math.min(from, whole.to - span));
      this.plot.setScale('x', { min: start, max: start + span });
    }

    zoom(factor, at) {
      if (!this.plot) return;
      const { from, to } = this.range();
      const span = to - from;
      const centre = from + span * at;
      this.setRange(centre - span * factor * at, centre + span * factor * (1 - at));
    }

    pan(share) {
      if (!this.plot) return;
      const { from, to } = this.range();
      const step = (to - from) * share;
      this.setRange(from + step, to + step);
    }

    showWhole() {
      if (!this.plot) return;
      this.plot.setScale('x', { min: this.whole.from, max: this.whole.to });
    }

    // A new range: the points for it, after the zoom or pan has come to rest.
    scaleChanged() {
      if (this.settingScale || !this.plot) return;
      clearTimeout(this.viewTimer);
      this.viewTimer = setTimeout(() => {
        const { from, to } = this.range();
        this.view = { from, to };
        const whole = from <= this.whole.from && to >= this.whole.to;
        this.status.textContent = whole ? '' : 'Reading the records of this range…';
        this.viewId = this.onView(from, to, this.columns(), !whole);
      }, 120);
    }

    // Points the worker sent for view `id` (what onView returned); those of
    // an older view are dropped.
    take(points, id) {
      if (!this.plot || id !== this.viewId) return;
      const { from, to } = this.range();
      this.settingScale = true;
      this.plot.setData(columnsOf(points), false);
      // uPlot keeps the previous data's window of indices unless the scale
      // is set again: the new points would be drawn only in part.
      this.plot.setScale('x', { min: from, max: to });
      this.settingScale = false;
      this.say(points.detail);
    }

    say(detail) {
      const { from, to } = this.range();
      const counts = this.counts;
      let text = 'Shown: ' + timeText(from) + ' to ' + timeText(to) + (detail ? ', every record of the range read again.' : '.');
      if (counts.invalidTimestamps > 0) {
        text += ' ' + counts.invalidTimestamps.toLocaleString('en') +
          ' records without a valid timestamp are not drawn.';
      }
      this.status.textContent = text;
    }

    // The view as the plot shows it, on the page's background.
    png() {
      const canvas = this.plot.ctx.canvas;
      const out = document.createElement('canvas');
      out.width = canvas.width;
      out.height = canvas.height;
      const ctx = out.getContext('2d');
      ctx.fillStyle = cssColour('--background', '#ffffff');
      ctx.fillRect(0, 0, out.width, out.height);
      ctx.drawImage(canvas, 0, 0);
      return new Promise((resolve) => out.toBlob(resolve, 'image/png'));
    }

    // The view as vectors: the shown channels' lines, the axes and their ticks.
    svg() {
      const u = this.plot;
      const ratio = root.devicePixelRatio || 1;
      const box = { left: u.bbox.left / ratio, top: u.bbox.top / ratio,
        width: u.bbox.width / ratio, height: u.bbox.height / ratio };
      const width = Math.round(u.width);
      const height = Math.round(u.height);
      const text = cssColour('--text', '#1b1f24');
      const gridColour = '#999999';
      const ns = 'http://www.w3.org/2000/svg';
      const svg = document.createElementNS(ns, 'svg');
      svg.setAttribute('xmlns', ns);
      svg.setAttribute('width', width);
      svg.setAttribute('height', height);
      svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
      const add = (parent, name, attributes, content) => {
        const element = document.createElementNS(ns, name);
        for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, v);
        if (content !== undefined) element.textContent = content;
        parent.append(element);
        return element;
      };
      add(svg, 'rect', { x: 0, y: 0, width, height, fill: cssColour('--background', '#ffffff') });
      const x = (v) => box.left + u.valToPos(v, 'x');
      const y = (v) => box.top + u.valToPos(v, 'y');
      const axes = add(svg, 'g', { 'font-family': 'sans-serif', 'font-size': 11, fill: text });
      const { min: x0, max: x1 } = u.scales.x;
      const { min: y0, max: y1 } = u.scales.y;
      for (let i = 0; i <= 5; ++i) {
        const tx = x0 + ((x1 - x0) * i) / 5;
        const ty = y0 + ((y1 - y0) * i) / 5;
        add(axes, 'line', { x1: x(tx), x2: x(tx), y1: box.top, y2: box.top + box.height, stroke: gridColour, 'stroke-width': 0.5 });
        add(axes, 'line', { x1: box.left, x2: box.left + box.width, y1: y(ty), y2: y(ty), stroke: gridColour, 'stroke-width': 0.5 });
        add(axes, 'text', { x: x(tx), y: box.top + box.height + 14, 'text-anchor': 'middle' }, timeText(tx));
        add(axes, 'text', { x: box.left - 6, y: y(ty) + 4, 'text-anchor': 'end' }, ty.toFixed(1));
      }
      add(axes, 'rect', { x: box.left, y: box.top, width: box.width, height: box.height, fill: 'none', stroke: text, 'stroke-width': 1 });
      const lines = add(svg, 'g', { fill: 'none', 'stroke-width': 1, 'stroke-linejoin': 'round' });
      const data = u.data;
      for (let c = 1; c <= CHANNELS; ++c) {
        if (!u.series[c].show) continue;
        let d = '';
        let pen = false;
        for (let i = 0; i < data[0].length; ++i) {
          const t = data[0][i];
          const v = data[c][i];
          if (v === null || t < x0 || t > x1) {
            pen = false;
            continue;
          }
          d += (pen ? 'L' : 'M') + x(t).toFixed(2) + ' ' + y(v).toFixed(2);
          pen = true;
        }
        if (d) add(lines, 'path', { d, stroke: COLOURS[c - 1] }).append(document.createElementNS(ns, 'title'));
        if (d) lines.lastChild.lastChild.textContent = 'ch' + (c - 1);
      }
      const legend = add(svg, 'g', { 'font-family': 'sans-serif', 'font-size': 11, fill: text });
      let lx = box.left;
      for (let c = 0; c < CHANNELS; ++c) {
        if (!u.series[c + 1].show) continue;
        add(legend, 'rect', { x: lx, y: 4, width: 10, height: 10, fill: COLOURS[c] });
        add(legend, 'text', { x: lx + 14, y: 13 }, 'ch' + c);
        lx += 48;
      }
      return new Blob(['<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(svg)],
        { type: 'image/svg+xml' });
    }
  }

  root.ChannelPlot = ChannelPlot;
  root.timeText = timeText;
})(self);
